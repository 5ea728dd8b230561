#include "platform/system/clean_launch.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

// Where a checked program's descriptor is handed over, just above the standard three.
constexpr int kProgramDescriptor = STDERR_FILENO + 1;

// posix_spawn reports a failed exec only where the C library can see it: under qemu-user the
// child runs as a plain fork and exits 127 instead. So a program that cannot run is refused
// before the start, by `path` as the parent sees it.
bool CanRun(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Runs `executable` (a path in the child) with `arguments`; `program_fd`, when not -1, is
// handed to the child as kProgramDescriptor.
pid_t Launch(const std::string& executable, int program_fd,
             const std::vector<std::string>& arguments, bool own_process_group) {
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int first_closed = STDERR_FILENO + 1;
  if (program_fd >= 0) {
    // A dup2 clears close-on-exec, also onto the same number.
    posix_spawn_file_actions_adddup2(&actions, program_fd, kProgramDescriptor);
    first_closed = kProgramDescriptor + 1;
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);

  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

}  // namespace

pid_t LaunchClean(const std::vector<std::string>& arguments, bool own_process_group) {
  if (arguments.empty() || !CanRun(arguments.front())) return -1;
  return Launch(arguments.front(), -1, arguments, own_process_group);
}

pid_t LaunchCleanChecked(int program_fd, const std::vector<std::string>& arguments) {
  if (program_fd < 0 || arguments.empty()) return -1;
  if (!CanRun("/proc/self/fd/" + std::to_string(program_fd))) return -1;
  return Launch("/proc/self/fd/" + std::to_string(kProgramDescriptor), program_fd, arguments,
                false);
}
