/*
 * Picks a per-user directory from the environment, then vets it. Choosing only looks at the disk
 * for /run/user/<uid>; preparing creates the directory where the choice allows it and returns the
 * first reason against using it. A chosen path is unchecked until it has been prepared.
 */
#include "platform/system/runtime_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::string NonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

RuntimeDirectory ChooseRuntimeDirectory(uid_t uid) {
  // systemd joins several RuntimeDirectory= entries with ':'.
  const std::string service = NonEmptyVariable("RUNTIME_DIRECTORY");
  // For "/run/a:/run/b" find gives 6, so "/run/a" is taken; without a colon, npos makes substr
  // keep the whole string.
  if (!service.empty()) return {service.substr(0, service.find(':')), false};
  const std::string session = NonEmptyVariable("XDG_RUNTIME_DIR");
  if (!session.empty()) return {session, false};
  const std::string login = "/run/user/" + std::to_string(uid);
  std::error_code ignored;
  // With an error code, a failed lookup counts as "not there" instead of throwing, and the state
  // directory is tried next.
  if (std::filesystem::is_directory(login, ignored)) return {login, false};
  std::string state = NonEmptyVariable("XDG_STATE_HOME");
  if (state.empty()) {
    const std::string home = NonEmptyVariable("HOME");
    if (!home.empty()) state = home + "/.local/state";
  }
  if (state.empty()) return {"", false};
  return {state + "/panel", true};
}

std::string PrepareRuntimeDirectory(const RuntimeDirectory& directory, uid_t uid) {
  if (directory.path.empty()) {
    return "no directory of this user's is known (RUNTIME_DIRECTORY, XDG_RUNTIME_DIR and HOME "
           "are unset)";
  }
  if (directory.create_when_missing) {
    std::error_code ignored;  // a parent that cannot be made fails the mkdir below
    std::filesystem::create_directories(std::filesystem::path(directory.path).parent_path(),
                                        ignored);
    // EEXIST is normal after an earlier run; whatever holds the name is judged by the checks
    // below.
    if (mkdir(directory.path.c_str(), 0700) != 0 && errno != EEXIST) {
      return "cannot create it: " + std::string(std::strerror(errno));
    }
  }
  struct stat status {};
  // lstat: a symbolic link is refused, not followed to somewhere another user chose.
  if (lstat(directory.path.c_str(), &status) != 0) return std::strerror(errno);
  if (S_ISLNK(status.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(status.st_mode)) return "it is not a directory";
  if (status.st_uid != uid) {
    return "it belongs to uid " + std::to_string(status.st_uid) + ", not " + std::to_string(uid);
  }
  // Reading by others is allowed: 0755 passes, while 0775 is refused because its group write bit,
  // 0020, is set.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return std::string("others may write to it (mode ") + mode + ")";
  }
  return "";
}
