#pragma once
// Invariant 4, settings: the settings file on the card holds four valid characters once the
// panel has written it, or the content it had before, never anything else; and a program
// that starts shows what the card holds, read by the file's rules (the first four of at most
// seven characters, each position 1 only for its exact character; no file, or one that
// cannot be read, leaves all four at 0).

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
// The four characters the panel writes for `values`.
std::string Encode(const SettingValues& values);

class SettingsCheck {
 public:
  SettingsCheck(FailureLog& log, std::filesystem::path file) : log_(log), path_(std::move(file)) {}

  // Just before a program starts: what its load will find.
  void ProgramStarting();
  // Right after start-up: the settings and their saved copies are what the card held.
  void ProgramStarted(const Settings& settings, std::int64_t now_ms);
  // Between steps: a changed file holds four valid characters, the panel's saved copies.
  void Check(const Settings& settings, std::int64_t now_ms);
  // The simulation itself changed the card (between programs).
  void CardChanged();

  std::uint64_t saves() const { return saves_; }

 private:
  FailureLog& log_;
  std::filesystem::path path_;
  CardFile known_;
  CardFile at_start_;
  std::uint64_t saves_ = 0;
};

}  // namespace simulation
