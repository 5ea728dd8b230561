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

// Runs the file at path `arguments[0]`, which the caller opened at `program_fd` (O_PATH will
// do) and checked, with `arguments`. The child makes sure, just before its exec, that the path
// still names that file (same device and inode): a file that has taken the name since is not
// started and the launch fails with ESTALE. Started by its path, a script's interpreter gets that
// path, so the script's `$0` is its own. What is left is the exec itself (and a script
// interpreter's own open of the path): a name swapped in that instant wins, which takes someone who
// may rename files beside the program and so could as well have rewritten it.
pid_t LaunchCleanChecked(int program_fd, const std::vector<std::string>& arguments);
