/*
 * Spawns a program with a pipe for each output stream, reads both until they close, then collects
 * its exit code. Reading them together matters: a child blocked on one full pipe might never close
 * the other.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ProgramOutput RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ProgramOutput output;
  int out[2];
  int err[2];
  // Close-on-exec drops the child's original pipe ends; the copies made by dup2 stay open as its
  // stdout and stderr.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return output;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or the reads would never reach end of file.
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    return output;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&output.standard_output, &output.standard_error};
  int open_streams = 2;
  bool in_time = true;
  while (open_streams > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds, so less than 1 ms counts as none. A failed poll
    // ends the run like a timeout.
    if (left.count() <= 0 || poll(streams, 2, static_cast<int>(left.count())) <= 0) {
      in_time = false;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up is reported without being asked for; the read then returns 0 and closes the
      // stream.
      if (streams[i].revents == 0) continue;
      char chunk[512];
      const ssize_t n = read(streams[i].fd, chunk, sizeof(chunk));
      if (n > 0) {
        texts[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        streams[i].fd = -1;  // poll skips it from now on
        --open_streams;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  // The waitpid below has no limit of its own, so a late child is killed first.
  if (!in_time) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal also keeps the exit code -1.
  if (in_time && WIFEXITED(status)) output.exit_code = WEXITSTATUS(status);
  return output;
}
