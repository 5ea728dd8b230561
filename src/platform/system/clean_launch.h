#pragma once
// Starting another program as if from a fresh shell: no signal blocked (the panel blocks the
// quit signals for its own supervisor), every signal at its default action, and none of the
// panel's descriptors (the single-instance sockets and lock, device handles, files, or those
// a library opened without close-on-exec) beyond stdin, stdout and stderr.
//
// The program is started through a descriptor open on it, so what runs is the file that the
// caller opened and checked, whatever has been renamed or linked into its path since. A script
// is read by its interpreter through that descriptor: it gets "/dev/fd/N" as its own name and
// keeps that one descriptor, open on itself.

#include <sys/types.h>

#include <string>
#include <vector>

// Runs the program open at `program` (O_PATH is enough) with `arguments` (arguments[0] is
// the name it is told) and the panel's environment; with `own_process_group` it leads a
// process group of its own, so it can be ended together with any process it forks. The
// child's id, or -1 when it could not be started (the file is not executable, its
// interpreter is missing, no process). The caller reaps the child.
pid_t LaunchClean(int program, const std::vector<std::string>& arguments, bool own_process_group);

// The same for the program at the path `arguments[0]`.
pid_t LaunchClean(const std::vector<std::string>& arguments, bool own_process_group);
