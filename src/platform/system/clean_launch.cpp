#include "platform/system/clean_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace {

// posix_spawn reports a failed exec only where the C library can see it: under qemu-user the
// child runs as a plain fork and exits 127 instead. So a program that cannot run is refused
// before the start, by `path` as the parent sees it. (A checked launch forks and execs itself
// and hears of a failed exec through a pipe.)
bool CanRun(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The arguments as exec takes them; `copies` keeps their text.
std::vector<char*> ArgumentVector(std::vector<std::string>& copies) {
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs `arguments[0]` with `arguments`.
pid_t Launch(const std::vector<std::string>& arguments, bool own_process_group) {
  std::vector<std::string> copies = arguments;
  const std::vector<char*> argv = ArgumentVector(copies);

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
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// The child of LaunchCleanChecked, between fork and exec: only async-signal-safe calls (the
// panel has other threads, whose locks may be held). Exec errors go to `report_fd`.
[[noreturn]] void ExecChecked(int program_fd, char* const* argv, int report_fd) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct stat checked {};
  struct stat named {};
  int error = ESTALE;
  if (fstat(program_fd, &checked) == 0 && stat(argv[0], &named) == 0 &&
      checked.st_dev == named.st_dev && checked.st_ino == named.st_ino) {
    // Nothing beyond the standard three outlives the exec; the report pipe goes with it.
    close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(argv[0], argv, environ);
    error = errno;
  }
  (void)!write(report_fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

pid_t LaunchClean(const std::vector<std::string>& arguments, bool own_process_group) {
  if (arguments.empty() || !CanRun(arguments.front())) return -1;
  return Launch(arguments, own_process_group);
}

pid_t LaunchCleanChecked(int program_fd, const std::vector<std::string>& arguments) {
  if (program_fd < 0 || arguments.empty()) return -1;
  std::vector<std::string> copies = arguments;
  const std::vector<char*> argv = ArgumentVector(copies);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) ExecChecked(program_fd, argv.data(), report[1]);
  const int fork_error = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    errno = fork_error;
    return -1;
  }
  int error = 0;
  ssize_t got = 0;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == 0) return pid;  // the exec closed the pipe: the program runs
  // The child ended before its exec; reaped here, as the caller never learns of it.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  errno = got == sizeof error ? error : EIO;
  return -1;
}
