#pragma once
// The per-user directory where copies of the program meet (the single-instance sockets).
// Only its owner may create, remove or replace entries in it, so no other user can put a
// socket or a lock where a copy looks for one.

#include <sys/types.h>

#include <string>

struct RuntimeDirectory {
  std::string path;
  bool create_when_missing = false;  // only the program's own fallback directory
};

// $RUNTIME_DIRECTORY (a system service's own, set by systemd; the first when several), else
// $XDG_RUNTIME_DIR (the user's session directory), else /run/user/<uid> when it is there,
// else "panel" in the user's state directory ($XDG_STATE_HOME, or ~/.local/state), which the
// program creates itself: a place no other user can make first, as one in the shared temp
// directory could be. An empty path when none of these is known.
RuntimeDirectory ChooseRuntimeDirectory(uid_t uid);

// Creates the directory with mode 0700 (and its missing parents) when it may be created and
// is missing, then checks
// it: a directory, not a symbolic link, owned by `uid`, writable by no one else. Returns why
// it cannot be used, or an empty string.
std::string PrepareRuntimeDirectory(const RuntimeDirectory& directory, uid_t uid);
