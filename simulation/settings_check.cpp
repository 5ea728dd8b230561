/*
 * Reads the settings file and its temporary file, works out which four values a start should load
 * from them, and compares these with the panel's settings in memory. A program's life goes
 * ProgramStarting, ProgramStarted, then Observe and Check over and over; PowerCut comes at its
 * end, CardChanged while none runs. The card content last seen, known_ and known_temporary_, is
 * the base for spotting a save and for judging a start after a power cut.
 */
#include "simulation/settings_check.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace simulation {
namespace {

constexpr std::size_t kReadLimit = 7;

SettingValues CurrentValues(const Settings& settings) {
  return {settings.usb_mode, settings.aux_mode, settings.strip_colour, settings.solid_pixels};
}

SettingValues SavedValues(const Settings& settings) {
  return {settings.saved_usb_mode, settings.saved_aux_mode, settings.saved_strip_colour,
          settings.saved_solid_pixels};
}

// Bytes outside printable ASCII come out as two hex digits, so a line feed (10) reads \x0A in the
// report.
std::string Describe(const CardFile& file) {
  switch (file.kind) {
    case CardFile::kMissing:
      return "no file";
    case CardFile::kOther:
      return "not a regular file";
    case CardFile::kRegular:
      break;
  }
  std::string text = "\"";
  for (char c : file.content) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x" + std::string(1, "0123456789ABCDEF"[byte >> 4]) + "0123456789ABCDEF"[byte & 15];
    }
  }
  return text + "\"";
}

}  // namespace

CardFile ReadCardFile(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status does not follow a link, so a link counts as kOther even when it leads to a
  // regular file.
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (error || status.type() == std::filesystem::file_type::not_found) return {};
  if (status.type() != std::filesystem::file_type::regular) return {CardFile::kOther, {}};
  std::ifstream in(path, std::ios::binary);
  return {CardFile::kRegular, std::string(std::istreambuf_iterator<char>(in), {})};
}

SettingValues ExpectedLoad(const CardFile& file) {
  if (file.kind != CardFile::kRegular) return {};
  // The zeros stand in for characters the file lacks: "UA" gives 1, 1, 0, 0.
  char chars[kReadLimit] = {};
  for (std::size_t i = 0; i < kReadLimit && i < file.content.size(); ++i)
    chars[i] = file.content[i];
  return {chars[0] == 'U', chars[1] == 'A', chars[2] == '1', chars[3] == '1'};
}

// Complete means exactly four characters, each one of the two allowed at its place. With "UA1" and
// a temporary "_A01" the temporary file wins and gives 0, 1, 0, 1; if neither is complete the
// settings file is read as it is, here as 1, 1, 1, 0.
SettingValues ExpectedStart(const CardFile& file, const CardFile& temporary) {
  auto complete = [](const CardFile& f) {
    const std::string& c = f.content;
    return f.kind == CardFile::kRegular && c.size() == 4 && (c[0] == 'U' || c[0] == '_') &&
           (c[1] == 'A' || c[1] == '_') && (c[2] == '0' || c[2] == '1') &&
           (c[3] == '0' || c[3] == '1');
  };
  return !complete(file) && complete(temporary) ? ExpectedLoad(temporary) : ExpectedLoad(file);
}

std::string Encode(const SettingValues& values) {
  std::string text;
  text += values.usb_mode != 0 ? 'U' : '_';
  text += values.aux_mode != 0 ? 'A' : '_';
  text += values.strip_colour != 0 ? '1' : '0';
  text += values.solid_pixels != 0 ? '1' : '0';
  return text;
}

// Must come before the program is started: ProgramStarted judges by these copies, whatever
// start-up does to the files.
void SettingsCheck::ProgramStarting() {
  at_start_ = ReadCardFile(path_);
  temporary_at_start_ = ReadCardFile(temporary_path_);
  known_ = at_start_;
  known_temporary_ = temporary_at_start_;
}

void SettingsCheck::ProgramStarted(const Settings& settings, std::int64_t now_ms) {
  const SettingValues expected = ExpectedStart(at_start_, temporary_at_start_);
  if (CurrentValues(settings) != expected || SavedValues(settings) != expected) {
    log_.Report("settings",
                "the card held " + Describe(at_start_) + " (temporary file " +
                    Describe(temporary_at_start_) + "), the panel started with " +
                    Encode(CurrentValues(settings)) + " (saved " + Encode(SavedValues(settings)) +
                    ")",
                now_ms);
  }
  if (after_power_cut_ && expected != before_cut_ && expected != being_saved_) {
    log_.Report("settings",
                "a power cut during the save of " + Encode(being_saved_) + " over " +
                    Encode(before_cut_) + " left " + Describe(at_start_) + " (temporary file " +
                    Describe(temporary_at_start_) + "): the panel started with " + Encode(expected),
                now_ms);
  }
  after_power_cut_ = false;
  current_ = CurrentValues(settings);
  changed_at_ms_ = now_ms;
}

void SettingsCheck::Check(const Settings& settings, std::int64_t now_ms) {
  const CardFile now = ReadCardFile(path_);
  // A save that leaves the same content shows no difference here and is not counted.
  if (now != known_) {
    const std::string saved = Encode(SavedValues(settings));
    if (now.kind != CardFile::kRegular || now.content != saved) {
      log_.Report("settings",
                  "the file changed from " + Describe(known_) + " to " + Describe(now) +
                      "; the panel's saved copies are " + saved,
                  now_ms);
    }
    known_ = now;
    ++saves_;
  }
  known_temporary_ = ReadCardFile(temporary_path_);

  // Comes before the age test, so a change first seen now has an age of 0.
  Observe(settings, now_ms);
  const SettingValues on_card = ExpectedStart(known_, known_temporary_);
  // A change that is 6100 ms old still passes, at 6101 ms it is reported.
  if (now_ms - changed_at_ms_ > kSettingsSaveDueMs && on_card != current_) {
    log_.Report("settings",
                "the settings became " + Encode(current_) + " " +
                    std::to_string(now_ms - changed_at_ms_) + " ms ago; the card still holds " +
                    Describe(known_) + ", which loads as " + Encode(on_card),
                now_ms);
  }
}

void SettingsCheck::Observe(const Settings& settings, std::int64_t now_ms) {
  if (CurrentValues(settings) == current_) return;
  current_ = CurrentValues(settings);
  changed_at_ms_ = now_ms;
}

void SettingsCheck::PowerCut(const Settings& settings) {
  after_power_cut_ = true;
  // Taken from the content last seen, as the card itself may by now hold part of the cut save.
  before_cut_ = ExpectedStart(known_, known_temporary_);
  // The cut save went on as if its writes had reached the card, so the saved copies are
  // the values it was writing.
  being_saved_ = SavedValues(settings);
}

void SettingsCheck::CardChanged() {
  // Brings the content last seen up to date, so the simulation's own change does not pass for a
  // save by the panel.
  known_ = ReadCardFile(path_);
  known_temporary_ = ReadCardFile(temporary_path_);
}

}  // namespace simulation
