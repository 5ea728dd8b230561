#include "platform/system/clean_launch.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system/unique_fd.h"

extern char** environ;

namespace {

// In the child, between fork and exec, where only system calls are safe (other threads of
// the panel may have held the C library's locks). Tells the parent why the exec failed
// through `report`, which the exec closes when it succeeds.
[[noreturn]] void ExecInChild(int program, char* const argv[], bool own_process_group, int report) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int error = 0;
  if (own_process_group && setpgid(0, 0) != 0) error = errno;
  if (error == 0 && syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    error = errno;
  }
  if (error == 0) {
    fexecve(program, argv, environ);
    // A script's interpreter opens it as /dev/fd/N, which the exec would have closed.
    if (errno == ENOENT && fcntl(program, F_SETFD, 0) == 0) fexecve(program, argv, environ);
    error = errno;
  }
  while (write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

}  // namespace

pid_t LaunchClean(int program, const std::vector<std::string>& arguments, bool own_process_group) {
  if (arguments.empty()) return -1;
  // Everything the child needs is made before the fork.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int report_ends[2];
  if (pipe2(report_ends, O_CLOEXEC) != 0) return -1;
  UniqueFd report_read(report_ends[0]);
  UniqueFd report_write(report_ends[1]);

  // No handler of the panel's may run in the child before it has set every signal back.
  sigset_t all;
  sigset_t previous_mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous_mask);
  const pid_t pid = fork();
  if (pid == 0) ExecInChild(program, argv.data(), own_process_group, report_write.get());
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  if (pid < 0) return -1;

  report_write = UniqueFd();
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return pid;  // closed by a successful exec
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  errno = error;
  return -1;
}

pid_t LaunchClean(const std::vector<std::string>& arguments, bool own_process_group) {
  if (arguments.empty()) return -1;
  const UniqueFd program(open(arguments.front().c_str(), O_PATH | O_CLOEXEC));
  if (!program.valid()) return -1;
  return LaunchClean(program.get(), arguments, own_process_group);
}
