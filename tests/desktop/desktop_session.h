#pragma once
// A desktop for tests: Xvfb (800 x 480) with openbox, a real EWMH window manager, started for
// one test and ended with it, and the programs the test starts on it. The session's own X
// connection reads what the window manager publishes, the root window's pixels, and types and
// touches through XTEST. Waits are for X events or a condition, bounded by a timeout.

#include <sys/types.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace desktop_test {

using namespace std::chrono_literals;

// How long a wait may take before the test fails. Generous: the machines that run the tests
// may be busy, and a passing wait ends as soon as its condition holds.
constexpr std::chrono::milliseconds kWaitLimit = 15s;

// A program started by a test; ended (SIGTERM, then SIGKILL) when the object goes.
class Process {
 public:
  Process() = default;
  // `env` entries are added to (or replace in) the test's environment; an empty value removes
  // the variable.
  Process(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  // A program already started, whose output went to `output_path`.
  static Process Adopt(pid_t pid, std::string output_path);
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal for a signal), or -1 when it is still running at the timeout.
  int WaitForExit(std::chrono::milliseconds timeout);
  void Signal(int signal) const;
  // What the program wrote to stderr so far (kept in a file).
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;
  std::string stderr_path_;
};

class DesktopSession {
 public:
  // Starts Xvfb with a screen of `width` x `height` and openbox, and waits until openbox
  // manages the screen. ok() says whether that worked; error() why not.
  explicit DesktopSession(int width = 800, int height = 480);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  bool ok() const { return connection_ != nullptr; }
  const std::string& error() const { return error_; }
  // DISPLAY for programs on this desktop.
  const std::string& display() const { return display_; }
  std::map<std::string, std::string> Environment() const;
  // A program of ours on this desktop (DISPLAY set).
  Process Start(const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {}) const;
  // The stand-in program: a full-screen window of one colour with this title and class;
  // `options` are more of its options (--no-focus).
  Process StartStandIn(const std::string& title, std::uint32_t colour,
                       const std::string& class_name = "PanelStandIn",
                       const std::vector<std::string>& options = {}) const;
  // Ends the X server (the window manager goes with it).
  void KillServer();

  // Waits until `condition` holds, checking it after every X event and at least every 20 ms.
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = kWaitLimit);

  // What the window manager publishes.
  std::vector<xcb_window_t> Clients();
  std::string TitleOf(xcb_window_t window);
  // A managed window with this title, or XCB_NONE.
  xcb_window_t ClientTitled(const std::string& title);
  xcb_window_t WaitForClient(const std::string& title,
                             std::chrono::milliseconds timeout = kWaitLimit);
  xcb_window_t ActiveWindow();
  bool IsViewable(xcb_window_t window);
  // Whether the window manager keeps the window above others (_NET_WM_STATE_ABOVE).
  bool IsKeptAbove(xcb_window_t window);
  // The window's rectangle on the root window, as x, y, width, height.
  struct Rect {
    int x, y, width, height;
    bool operator==(const Rect&) const = default;
  };
  Rect RectOf(xcb_window_t window);

  // Asks the window manager to activate `window`, as a pager or a task bar does.
  void Activate(xcb_window_t window);
  // The root window's pixel as 0xRRGGBB.
  std::uint32_t RootPixel(int x, int y);
  // The root window's pixels in `rect`, rows top-down; empty when they cannot be read.
  std::vector<std::uint32_t> RootPixels(const Rect& rect);

  // Input through XTEST.
  void TypeKey(char key);
  void Press(int x, int y);
  void Release(int x, int y);

 private:
  void FakeInput(std::uint8_t type, std::uint8_t detail, int x, int y);

  std::string error_;
  std::string display_;
  std::string runtime_dir_;
  Process server_;
  Process window_manager_;
  xcb_connection_t* connection_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  xcb_window_t root_ = XCB_NONE;
};

}  // namespace desktop_test
