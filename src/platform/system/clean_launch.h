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
