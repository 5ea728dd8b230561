#include "doctor/card_checks.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "doctor/mounts.h"
#include "settings/settings_chars.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSettingsName[] = "qvSET.DAT";
constexpr char kTemporaryName[] = "qvSET.DAT.tmp";
// More than this is no settings file; shown is only its start.
constexpr std::size_t kReadLimit = 64;

// The file system type and source of the mount that holds `folder`, from this process's view.
std::string FileSystemOf(const fs::path& folder) {
  const std::string path = folder.string();
  const std::vector<Mount> mounts = Mounts();
  const Mount* holder = nullptr;
  for (const Mount& mount : mounts) {
    const std::string& point = mount.point;
    const bool holds =
        path == point || point == "/" || (path.starts_with(point) && path[point.size()] == '/');
    if (holds && (holder == nullptr || point.size() >= holder->point.size())) holder = &mount;
  }
  return holder != nullptr ? holder->type + " (" + holder->source + ")" : "an unknown file system";
}

// The start of a file's text, as C would write it, for the report.
std::string Shown(const std::string& text) {
  std::string shown = "\"";
  for (const char c : text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '"' || c == '\\') {
      shown += std::string("\\") + c;
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown + "\"";
}

// Up to kReadLimit bytes of a regular file; none when there is no such file or it cannot be
// read (then *error says why).
std::optional<std::string> ReadStart(const fs::path& path, std::string* error) {
  std::error_code status;
  if (!fs::exists(path, status)) return std::nullopt;
  if (!fs::is_regular_file(path, status)) {
    *error = "not a regular file";
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot be read";
    return std::nullopt;
  }
  std::string text(kReadLimit, '\0');
  file.read(text.data(), static_cast<std::streamsize>(kReadLimit));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

DoctorCheck Folder(const fs::path& folder) {
  const std::string name = "storage card";
  std::error_code error;
  if (!fs::exists(folder, error)) {
    return Problem(name, folder.string() + " does not exist",
                   "make it (mkdir -p " + folder.string() +
                       ") or give the panel --storage-card with the card's folder");
  }
  if (!fs::is_directory(folder, error)) {
    return Problem(name, folder.string() + " is not a folder",
                   "give the panel --storage-card with the card's folder");
  }
  const std::string found = folder.string() + " on " + FileSystemOf(fs::canonical(folder, error));
  if (access(folder.c_str(), W_OK) != 0) {
    return Problem(name, found + ", which you may not write",
                   "make it writable for the panel's user, or check that the card is not "
                   "mounted read-only");
  }
  return Fine(name, found + ", writable");
}

// What the card holds under one name: the start of a regular file, or why nothing is read.
struct CardFile {
  std::optional<std::string> text;
  std::string error;  // empty with no text: there is no such file
};

CardFile ReadCardFile(const fs::path& path) {
  CardFile file;
  file.text = ReadStart(path, &file.error);
  return file;
}

DoctorCheck SettingsFile(const CardFile& file) {
  const std::string name = "settings file";
  if (file.text && AreCompleteSettings(*file.text)) {
    return Fine(name, std::string(kSettingsName) + " holds " + Shown(*file.text));
  }
  if (!file.text && file.error.empty()) {
    return Fine(name, std::string("no ") + kSettingsName +
                          " yet: the panel starts from its defaults and writes it at the first "
                          "change");
  }
  const std::string found = file.text
                                ? std::string(kSettingsName) + " holds " + Shown(*file.text) +
                                      ", not four valid characters (U or _, A or _, 0 or 1, 0 or 1)"
                                : std::string(kSettingsName) + ": " + file.error;
  return Problem(name, found,
                 "write four valid characters into it (UA10, say), or delete it for the "
                 "defaults");
}

// As the loader treats a temporary file: the settings in place of a settings file that is
// missing or shorter than four characters, a leftover beside a complete one.
DoctorCheck TemporaryFile(const CardFile& temporary, const CardFile& settings) {
  const std::string name = "interrupted save";
  if (!temporary.text && temporary.error.empty()) return Fine(name, "none");
  const std::string found = std::string(kTemporaryName) + " was left by an interrupted save; ";
  const bool taken = temporary.text && AreCompleteSettings(*temporary.text) &&
                     (!settings.text || settings.text->size() < kSettingsChars);
  if (taken) return Fine(name, found + "the panel takes it for the settings at its next start");
  if (settings.text && AreCompleteSettings(*settings.text)) {
    return Fine(name, found + "the panel removes it at its next start");
  }
  return Fine(name, found + "the panel leaves it as it is");
}

}  // namespace

DoctorChecks CheckStorageCard(const std::string& folder_name) {
  const fs::path folder(folder_name);
  DoctorChecks checks{Folder(folder)};
  std::error_code error;
  if (!fs::is_directory(folder, error)) return checks;
  const CardFile settings = ReadCardFile(folder / kSettingsName);
  checks.push_back(SettingsFile(settings));
  checks.push_back(TemporaryFile(ReadCardFile(folder / kTemporaryName), settings));
  return checks;
}
