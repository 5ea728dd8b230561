#include "settings/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/journal_topics.h"
#include "app/settings.h"
#include "platform/platform.h"
#include "settings/settings_chars.h"

namespace {

constexpr char kSettingsPath[] = "\\Storage Card\\qvSET.DAT";
constexpr char kTemporaryPath[] = "\\Storage Card\\qvSET.DAT.tmp";
constexpr int kReadLimit = 7;
constexpr char kNotFourValid[] = "not four valid characters";

// States of kJournalSettingsLoad.
enum LoadState { kLoadedFile, kLoadedOddFile, kLoadedTemporaryFile, kLoadedNothing };

// What one settings file held: up to seven characters, zero where none was read.
struct FileChars {
  bool opened = false;
  int error = 0;  // errno of a failed open
  int count = 0;  // characters read
  char chars[kReadLimit] = {};
};

FileChars ReadChars(const char* path) {
  FileChars file_chars;
  std::FILE* file = OpenPlatformFile(path, "rt");
  if (file == nullptr) {
    file_chars.error = errno;
    return file_chars;
  }
  file_chars.opened = true;
  // A read that meets the end of the file leaves its position zero.
  char* chars = file_chars.chars;
  if (!std::feof(file)) {
    for (int position = 0;; ++position) {
      if (std::fscanf(file, "%c", &chars[position]) == 1) {
        ++file_chars.count;
      } else {
        chars[position] = 0;
      }
      if (position == kReadLimit - 1 || std::feof(file)) break;
    }
  }
  std::fclose(file);
  return file_chars;
}

// A settings file a save may have cut short: missing, or shorter than a save writes. Only
// beside such a file is a complete temporary file the settings (one beside a longer file is
// a leftover, whatever the file holds).
bool MayBeCutShort(const FileChars& file) { return !file.opened || file.count < kSettingsChars; }

// Exactly the four characters a save writes.
bool IsCompleteSettingsFile(const FileChars& file) {
  return AreCompleteSettings(std::string_view(file.chars, static_cast<std::size_t>(file.count)));
}

void SetFromChars(Settings& settings, const char* chars) {
  settings.usb_mode = chars[0] == 'U' ? 1 : 0;
  settings.aux_mode = chars[1] == 'A' ? 1 : 0;
  settings.strip_colour = chars[2] == '1' ? 1 : 0;
  settings.solid_pixels = chars[3] == '1' ? 1 : 0;
}

void CopyToSaved(Settings& settings) {
  settings.saved_usb_mode = settings.usb_mode;
  settings.saved_aux_mode = settings.aux_mode;
  settings.saved_strip_colour = settings.strip_colour;
  settings.saved_solid_pixels = settings.solid_pixels;
}

const char* OpenFailure(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case ENOMEDIUM:
      return "no storage card";
    case ENXIO:
      return "not a regular file";
    default:
      return std::strerror(error);
  }
}

}  // namespace

void LoadSettings(Settings& settings) {
  const FileChars file = ReadChars(kSettingsPath);
  // A rename over an existing file is not atomic on FAT: a power cut during a save can leave
  // the settings file missing or cut short beside a complete temporary file.
  if (MayBeCutShort(file)) {
    const FileChars temporary = ReadChars(kTemporaryPath);
    if (IsCompleteSettingsFile(temporary)) {
      SetFromChars(settings, temporary.chars);
      CopyToSaved(settings);
      JournalState(kJournalSettingsLoad, kLoadedTemporaryFile,
                   "settings: loaded qvSET.DAT.tmp, left by an interrupted save (qvSET.DAT: %s)",
                   file.opened ? kNotFourValid : OpenFailure(file.error));
      return;
    }
  }
  if (!file.opened) {
    JournalState(kJournalSettingsLoad, kLoadedNothing,
                 "settings: using the defaults (qvSET.DAT: %s)", OpenFailure(file.error));
    return;
  }
  SetFromChars(settings, file.chars);
  CopyToSaved(settings);
  if (IsCompleteSettingsFile(file)) {
    // A temporary file left beside a complete settings file is of no more use, and could be
    // taken for the settings if this file were later spoilt.
    DeleteFileA(kTemporaryPath);
    JournalState(kJournalSettingsLoad, kLoadedFile, nullptr);
  } else {
    JournalState(kJournalSettingsLoad, kLoadedOddFile,
                 "settings: read what was clear, 0 for the rest (qvSET.DAT: %s)", kNotFourValid);
  }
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

bool KeepLoneTemporaryFile() {
  const bool lone =
      MayBeCutShort(ReadChars(kSettingsPath)) && IsCompleteSettingsFile(ReadChars(kTemporaryPath));
  errno = 0;  // a file that is not there is no failure of the save
  return !lone || ReplaceSettingsFile();
}

void SaveSettings(Settings& settings) {
  // The saved copies follow only a file that really holds the new values, so a save that
  // failed anywhere (no card, write error, failed rename) is tried again at the next check.
  // A half-written temporary file never replaces the settings file.
  if (!KeepLoneTemporaryFile() || !WriteSettingsTemporaryFile(settings) || !ReplaceSettingsFile()) {
    JournalState(kJournalSettingsSave, kSaveFailed,
                 "settings: cannot save (qvSET.DAT: %s); trying again at each change check",
                 errno != 0 ? OpenFailure(errno) : "write failed");
    return;
  }
  JournalState(kJournalSettingsSave, kSaveSucceeded, nullptr);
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
