#pragma once
// A Wayland desktop for tests: a headless compositor from Debian, one output (800 x 480 unless
// asked otherwise), started for one test and ended with it. The compositors car computers run:
// Debian 12's sway 1.7, and labwc 0.8 and sway 1.10 from a Debian 13 root (made once by
// scripts/make-debian13-root and run there in a private mount namespace); and weston, which
// offers no layer shell. Debian 12's sway refuses to run as root, so under root it runs as the
// user "nobody"; each compositor has a runtime folder of its own whose socket the test reaches
// by path. The seat is a car computer's: no keyboard unless asked for, and a pointer only once
// the session clicks (virtual pointer protocol). The session's own client sees other programs'
// windows through the foreign-toplevel protocol and reads the screen with grim (the
// screen-copy protocol). Waits are for a condition, bounded by a timeout.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop_session.h"

namespace wayland_test {

using desktop_test::kWaitLimit;
using desktop_test::Process;
using namespace std::chrono_literals;

enum class Compositor { kSway, kSwayDebian13, kLabwcDebian13, kWeston };
enum class Seat { kNoKeyboard, kKeyboard };

// The compositor's name and version, for test names and messages.
const char* NameOf(Compositor compositor);

class WaylandSession {
 public:
  explicit WaylandSession(Compositor compositor = Compositor::kSway, int width = 800,
                          int height = 480, Seat seat = Seat::kNoKeyboard);
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  bool ok() const { return client_ != nullptr; }
  const std::string& error() const { return error_; }
  // WAYLAND_DISPLAY for programs on this desktop: the socket's path.
  const std::string& socket() const { return socket_; }
  // Programs of ours on this desktop: a native Wayland client, no X display.
  Process Start(const std::vector<std::string>& args,
                std::map<std::string, std::string> env = {}) const;
  // The Wayland stand-in: a full-screen window of one colour with this title and app id.
  Process StartStandIn(const std::string& title, std::uint32_t colour,
                       const std::string& app_id = "PanelStandIn") const;
  // Ends the compositor (SIGKILL: it goes without a word to its clients).
  void KillCompositor();

  // Waits until `condition` holds, checking it after the compositor's events and at least
  // every 20 ms.
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = kWaitLimit);

  // Other programs' windows, as the compositor publishes them.
  bool HasWindow(const std::string& title);
  bool IsActivated(const std::string& title);
  // Asks the compositor to activate the window, as a task bar does.
  void Activate(const std::string& title);

  // Changes the output with wlr-randr's arguments (--on, --off, --custom-mode, --scale,
  // --transform; a compositor of the Debian 13 root); false when wlr-randr failed.
  bool Randr(const std::vector<std::string>& args);
  bool Randr(const std::string& output, const std::vector<std::string>& args);
  // A sway command through swaymsg (a sway of the Debian 13 root); false when it failed.
  bool SwayCommand(const std::vector<std::string>& args);
  // The size of the picture grim takes from now on: the output's mode, turned.
  void SetScreenSize(int width, int height);

  // The screen through grim, 0xRRGGBB; empty when grim failed.
  std::vector<std::uint32_t> Screen();
  // One pixel of a fresh screen; 0xFF000000 when it could not be read.
  std::uint32_t Pixel(int x, int y);

  // Input through the virtual keyboard (letters and digits; a session with a keyboard only)
  // and pointer (screen pixels; the seat has a pointer from the first use on).
  void TypeKey(char key);
  void Press(int x, int y);
  void Release(int x, int y);
  // Moves the pointer without a button; the compositor draws its pointer there, into the
  // screen grim reads.
  void MovePointer(int x, int y);

 private:
  struct Client;
  bool StartCompositor(Compositor compositor);
  // The command that runs `args` where the compositor's programs are (its Debian root).
  std::vector<std::string> Tool(std::vector<std::string> args) const;
  // Runs such a tool to its end, then lets the compositor's news reach the session; false
  // (and a test failure) when it failed.
  bool RunTool(const std::vector<std::string>& command);
  void PressOrRelease(int x, int y, std::uint32_t state);

  int width_;
  int height_;
  std::string root_;  // the Debian root the compositor runs in; empty: this system
  std::string error_;
  std::string runtime_dir_;
  std::string socket_;
  Process compositor_;
  std::unique_ptr<Client> client_;
};

}  // namespace wayland_test
