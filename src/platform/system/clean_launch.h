#pragma once
// Starting another program as if from a fresh shell: no signal blocked (the panel blocks the
// quit signals for its own supervisor), every signal at its default action, and none of the
// panel's descriptors (the single-instance sockets and lock, device handles, files, or those
// a library opened without close-on-exec) beyond stdin, stdout and stderr.

#include <sys/types.h>

#include <string>
#include <vector>

// Runs the program at path `arguments[0]` with `arguments` and the panel's environment; with
// `own_process_group` it leads a process group of its own, so it can be ended together with
// any process it forks. The child's id, or -1 when it could not be started. The caller reaps
// the child.
pid_t LaunchClean(const std::vector<std::string>& arguments, bool own_process_group);

// Runs the program open at `program_fd` (which may be an O_PATH descriptor), whatever has
// been renamed or linked into its path since the caller opened and checked it; `arguments[0]`
// is only the name it is given. The exec goes through /proc/self/fd, so the descriptor is
// handed to the program as descriptor 3: a script's interpreter, or an emulator that runs the
// program, reads it from there (a script sees "/proc/self/fd/3" as its own name). It is the
// one descriptor beyond the standard three, open on the program itself.
pid_t LaunchCleanChecked(int program_fd, const std::vector<std::string>& arguments);
