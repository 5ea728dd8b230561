/*
 * Starts the panel binary with an argument list and environment built by hand, then watches it
 * from outside. A failed spawn leaves pid_ at -1, which started() reports and the signalling and
 * waiting methods check. WaitForExit collects the child and keeps its code in exit_code_; the
 * destructor goes through it to learn whether there is still something to kill. Stderr rereads the
 * whole file on each call, and WaitForStderr polls it.
 */
#include "support/panel_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "support/poll_until.h"

extern char** environ;

namespace {

bool Names(const char* entry, const std::string& name) {
  // The '=' check stops DISPLAY from matching an entry such as DISPLAYS=1. It stays within the
  // entry, because the first name.size() characters have already matched.
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// The display variables go, so a test decides whether there is a display; so do the ones the
// test sets itself.
bool RemovedFromEnvironment(const char* entry, const PanelProcess::Options& options) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "PANEL_SCREEN"}) {
    if (Names(entry, name)) return true;
  }
  // Without this an inherited value and the test's own would both stand in the child's
  // environment.
  for (const auto& [name, value] : options.env) {
    if (Names(entry, name)) return true;
  }
  return false;
}

}  // namespace

PanelProcess::PanelProcess(const Options& options) : stderr_path_(options.stderr_path) {
  std::vector<std::string> args = options.args;
  args.insert(args.begin(), PANEL_BINARY);
  std::vector<char*> argv;
  // argv points into the strings of `args`, so `args` must stay unchanged until the spawn; envp
  // depends on `env` in the same way.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!RemovedFromEnvironment(*entry, options)) env.emplace_back(*entry);
  }
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // With stderr_fd set, stderr_path_ is not opened for the child, so Stderr() does not see its
  // output.
  if (options.stderr_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stderr_fd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, PANEL_BINARY, &actions, nullptr, argv.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

PanelProcess::~PanelProcess() {
  // A zero timeout still looks for an exit, so a child that has already ended is collected and not
  // signalled. After SIGKILL the second wait reaps the child, which would otherwise remain a
  // zombie.
  if (started() && WaitForExit(std::chrono::milliseconds(0)) == -1) {
    kill(pid_, SIGKILL);
    WaitForExit(std::chrono::seconds(10));
  }
}

void PanelProcess::Signal(int signal) const {
  if (started()) kill(pid_, signal);
}

int PanelProcess::WaitForExit(std::chrono::milliseconds timeout) {
  // A child can be collected only once, so later calls answer from exit_code_.
  if (!started() || exit_code_ != -1) return exit_code_;
  PollUntil(
      [this] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // A child killed by SIGKILL (9) gives 137; neither branch can give the -1 that means still
        // running.
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout);
  return exit_code_;
}

std::string PanelProcess::Stderr() const {
  std::ifstream file(stderr_path_);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool PanelProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) const {
  return PollUntil([&] { return Stderr().find(text) != std::string::npos; }, timeout);
}
