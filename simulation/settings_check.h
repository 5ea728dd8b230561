#pragma once
// Invariant 4, settings: the settings file on the card holds four valid characters once the
// panel has written it, or the content it had before, never anything else; a program that
// starts shows what the card holds, read by the file's rules (the first four of at most
// seven characters, each position 1 only for its exact character; no file, or one that
// cannot be read, leaves all four at 0; a complete temporary file stands in for a settings
// file that is missing or not complete); one settings-check period after any change the card
// holds the current values; and after a power cut during a save the next program starts
// with the settings of before the save or with the saved ones, nothing else.

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/settings.h"
#include "simulation/failure_log.h"

namespace simulation {

// What the card holds under the settings file's name.
struct CardFile {
  enum Kind { kMissing, kRegular, kOther };
  Kind kind = kMissing;
  std::string content;  // kRegular only
  bool operator==(const CardFile&) const = default;
};

CardFile ReadCardFile(const std::filesystem::path& path);

// The four values a start loads from `file`: USB, AUX, strip colour, solid pixels.
struct SettingValues {
  int usb_mode = 0;
  int aux_mode = 0;
  int strip_colour = 0;
  int solid_pixels = 0;
  bool operator==(const SettingValues&) const = default;
};
SettingValues ExpectedLoad(const CardFile& file);
// What a start loads from the settings file and the temporary file beside it.
SettingValues ExpectedStart(const CardFile& file, const CardFile& temporary);
// The longest a change waits for its save: the settings-check period, and a margin for the
// handlers that hold the UI thread up when the check is due.
inline constexpr std::int64_t kSettingsSaveDueMs = 5100 + 1000;

// The four characters the panel writes for `values`.
std::string Encode(const SettingValues& values);

class SettingsCheck {
 public:
  SettingsCheck(FailureLog& log, std::filesystem::path file)
      : log_(log), path_(std::move(file)), temporary_path_(path_.string() + ".tmp") {}

  // Just before a program starts: what its load will find.
  void ProgramStarting();
  // Right after start-up: the settings and their saved copies are what the card held.
  void ProgramStarted(const Settings& settings, std::int64_t now_ms);
  // Between steps: a changed file holds four valid characters, the panel's saved copies; a
  // change older than a settings-check period is on the card.
  void Check(const Settings& settings, std::int64_t now_ms);
  // The settings as they are now, seen before every message of the main window (the only
  // place they change), so that every change is seen with its time.
  void Observe(const Settings& settings, std::int64_t now_ms);
  // The card's power went during a save (the program ends with it): the next start must
  // show the settings of before that save or the ones it was saving.
  void PowerCut(const Settings& settings);
  // The simulation itself changed the card (between programs).
  void CardChanged();

  std::uint64_t saves() const { return saves_; }

 private:
  FailureLog& log_;
  std::filesystem::path path_;
  std::filesystem::path temporary_path_;
  CardFile known_;
  CardFile known_temporary_;
  CardFile at_start_;
  CardFile temporary_at_start_;
  SettingValues current_;
  std::int64_t changed_at_ms_ = 0;
  // Set by a power cut until the next start: the two starts allowed.
  bool after_power_cut_ = false;
  SettingValues before_cut_;
  SettingValues being_saved_;
  std::uint64_t saves_ = 0;
};

}  // namespace simulation
