/*
 * Runs external programs without a shell and collects their output through a pipe. RunOrThrow
 * builds on RunCommand and turns an unexpected exit code into an exception. LoopDevice and Mount
 * use the throwing form to acquire and the plain one to release, so their destructors ignore a
 * tool's failure.
 */
#include "crash/commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace crash {
namespace {

// The pointers borrow the strings of `argv`, which must outlive them; the null ends the list as
// exec requires.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::string Joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

pid_t Spawn(const std::vector<std::string>& argv, int output_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
  pid_t pid = -1;
  std::vector<char*> args = Argv(argv);
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  // Tries again when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // Close-on-exec leaves the child only the duplicates on 1 and 2, so the pipe ends when those
  // close.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = Spawn(argv, pipe_fds[1]);
  // While the parent held this end open, the read below would never see the end of the output.
  close(pipe_fds[1]);
  CommandResult result;
  char buffer[4096];
  // Reading comes before waiting: a child that fills the pipe blocks until someone reads, and
  // would never exit.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0;)
    result.output.append(buffer, n);
  close(pipe_fds[0]);
  // After a failed spawn the read ends at once, and exit_code keeps its -1.
  if (pid < 0) {
    result.output = "cannot run " + argv[0];
    return result;
  }
  result.exit_code = Wait(pid);
  return result;
}

std::string RunOrThrow(const std::vector<std::string>& argv, std::vector<int> ok) {
  const CommandResult result = RunCommand(argv);
  if (std::find(ok.begin(), ok.end(), result.exit_code) == ok.end()) {
    throw std::runtime_error(Joined(argv) + " failed (exit " + std::to_string(result.exit_code) +
                             "): " + result.output);
  }
  return result.output;
}

LoopDevice::LoopDevice(const std::filesystem::path& file) {
  // losetup prints the device it chose followed by a newline, which must go before the path is
  // used.
  path_ = RunOrThrow({"losetup", "--find", "--show", file.string()});
  while (!path_.empty() && (path_.back() == '\n' || path_.back() == ' ')) path_.pop_back();
}

LoopDevice::~LoopDevice() { RunCommand({"losetup", "--detach", path_}); }

void LoopDevice::Flush() const {
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) throw std::runtime_error("cannot flush " + path_);
  close(fd);
}

Mount::Mount(const std::string& type, const std::string& device, const std::filesystem::path& dir)
    : dir_(dir) {
  RunOrThrow({"mount", "-t", type, device, dir.string()});
}

Mount::~Mount() { RunCommand({"umount", dir_.string()}); }

}  // namespace crash
