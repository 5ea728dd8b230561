#pragma once
// A shell command a test runs beside what it tests (a program holding a device open, a bus, a
// stand-in service), killed when the object goes.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

class BackgroundCommand {
 public:
  explicit BackgroundCommand(const std::string& command) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
  }
  ~BackgroundCommand() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;

  // The shell's, which becomes the command's own with `exec`.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};
