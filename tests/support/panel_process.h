#pragma once
// A real `panel` process for life-cycle tests: its own environment, its stderr in a file,
// and bounded waits for what can be observed from outside (a line, a file, its exit).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class PanelProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    // Set in the child's environment; DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER and
    // PANEL_SCREEN are removed first, so a test decides whether there is a display.
    std::vector<std::pair<std::string, std::string>> env;
    std::filesystem::path stderr_path;  // the child's stderr goes here
    int stderr_fd = -1;                 // when set, the child's stderr instead of stderr_path
  };

  explicit PanelProcess(const Options& options);
  // Kills a child that is still running, so no test leaves one behind.
  ~PanelProcess();
  PanelProcess(const PanelProcess&) = delete;
  PanelProcess& operator=(const PanelProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void Signal(int signal) const;
  // The exit code, 128 + the signal for a child killed by one, or -1 while it still runs
  // after `timeout`. The exit is taken once and then remembered.
  int WaitForExit(std::chrono::milliseconds timeout);
  // Everything the child wrote to stderr so far.
  std::string Stderr() const;
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path stderr_path_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};
