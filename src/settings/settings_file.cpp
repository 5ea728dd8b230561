#include "settings/settings_file.h"

#include <cstdio>

#include "app/settings.h"
#include "platform/platform.h"

namespace {

constexpr char kSettingsPath[] = "\\Storage Card\\qvSET.DAT";
constexpr char kTemporaryPath[] = "\\Storage Card\\qvSET.DAT.tmp";
constexpr int kReadLimit = 7;

void CopyToSaved(Settings& settings) {
  settings.saved_usb_mode = settings.usb_mode;
  settings.saved_aux_mode = settings.aux_mode;
  settings.saved_strip_colour = settings.strip_colour;
  settings.saved_solid_pixels = settings.solid_pixels;
}

}  // namespace

void LoadSettings(Settings& settings) {
  std::FILE* file = OpenPlatformFile(kSettingsPath, "rt");
  if (file == nullptr) return;

  // A read that meets the end of the file leaves its position zero.
  char chars[kReadLimit] = {};
  if (!std::feof(file)) {
    for (int position = 0;; ++position) {
      if (std::fscanf(file, "%c", &chars[position]) != 1) chars[position] = 0;
      if (position == kReadLimit - 1 || std::feof(file)) break;
    }
  }

  settings.usb_mode = chars[0] == 'U' ? 1 : 0;
  settings.aux_mode = chars[1] == 'A' ? 1 : 0;
  settings.strip_colour = chars[2] == '1' ? 1 : 0;
  settings.solid_pixels = chars[3] == '1' ? 1 : 0;
  CopyToSaved(settings);
  std::fclose(file);
}

bool WriteSettingsTemporaryFile(const Settings& settings) {
  std::FILE* file = OpenPlatformFile(kTemporaryPath, "wt");
  if (file == nullptr) return false;
  std::fprintf(file, "%s%s%d%d", settings.usb_mode != 0 ? "U" : "_",
               settings.aux_mode != 0 ? "A" : "_", settings.strip_colour.load(),
               settings.solid_pixels.load());
  bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  written = std::fclose(file) == 0 && written;
  return written;
}

bool ReplaceSettingsFile() {
  return MoveFileExA(kTemporaryPath, kSettingsPath,
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

void SaveSettings(Settings& settings) {
  // The saved copies follow only a file that really holds the new values, so a save that
  // failed anywhere (no card, write error, failed rename) is tried again at the next check.
  // A half-written temporary file never replaces the settings file.
  if (!WriteSettingsTemporaryFile(settings) || !ReplaceSettingsFile()) return;
  CopyToSaved(settings);
}

void CheckSettingsChanged(Settings& settings) {
  if (settings.usb_mode != settings.saved_usb_mode ||
      settings.aux_mode != settings.saved_aux_mode ||
      settings.strip_colour != settings.saved_strip_colour ||
      settings.solid_pixels != settings.saved_solid_pixels) {
    SaveSettings(settings);
  }
}
