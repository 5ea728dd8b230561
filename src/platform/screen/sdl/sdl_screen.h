#pragma once
// The SDL screen driver: a window that shows the layer's screen and turns mouse, finger and
// keyboard events into the layer's touches and keys. All SDL calls run on the driver's own
// thread, which sleeps until something happens. Only the changed part of the screen is
// uploaded, and only a change of shown pixels is presented.
//
// On an X11 desktop the window is one program's window among others: borderless, it follows
// the process's topmost visible window (its place and size, scaled; above other programs
// while that window is topmost) and is unmapped while none is visible, so hiding the panel
// uncovers whatever runs behind. With an EWMH window manager it installs the desktop
// (host::SetDesktop) so FindWindowW and the foreground see other programs' windows. Elsewhere
// (KMSDRM, Wayland, offscreen) the window shows the whole composed screen. The layer's
// message boxes are shown by a program of their own, so they never stop the driver.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win_types.h"

class MessageBoxPrograms;
class X11KeyGrab;

class SdlScreen {
 public:
  struct Options {
    int scale = 1;  // window pixels per screen pixel
    std::string title = "panel";
    // The program that shows the layer's message boxes, one process per box
    // (panel-message-box); empty: they are not shown.
    std::string message_box_program;
    // Keys (lower-case letters, digits) taken from the whole X11 display, whichever program
    // has the focus, and given to the key hook.
    std::string global_keys;
  };
  // Sees each key press first (the SDL key code, Ctrl held); true when it used the key.
  using KeyHook = std::function<bool(int key, bool ctrl)>;

  // Opens the window on the driver's thread; `ok()` tells whether that worked. Needs a
  // host::Platform for its whole life.
  explicit SdlScreen(const Options& options);
  ~SdlScreen();
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  bool ok() const { return ok_; }
  // The window is one program's among others on an X11 desktop and follows the shown window.
  bool follows_shown_window() const { return follows_shown_window_; }
  std::string error() const { return error_; }
  void SetKeyHook(KeyHook hook);

  // Whether a display is there to open a window on: X11, Wayland, or a video driver chosen
  // with SDL_VIDEODRIVER (which may be "offscreen" or "kmsdrm").
  static bool DisplayAvailable();
  // The connection to the X server broke; the driver asked the program to quit.
  bool display_lost() const;

  // The window's pixels as 0x00RRGGBB, window size, rows top-down, read back after the
  // latest screen has been drawn. Empty when the window could not be read.
  std::vector<std::uint32_t> ReadWindowPixels(int* width, int* height);

 private:
  struct Shared;
  struct Window;
  void Run();
  bool Open(Window* window);
  // On X11: the window manager's desktop, the demo's keys, and the loss of the X server.
  void JoinDesktop(Window* window);
  // False once the driver should stop.
  bool Handle(Window* window, const union SDL_Event& event);
  // The loop on X11: waits on SDL's connection and the driver's wake-up itself. SDL's own wait
  // (SDL 2.26) is woken through a second X connection, which no handler of ours covers: when
  // the server goes away, Xlib answers its loss with exit().
  void WaitForX11Events(Window* window);
  // The loop for SDL video drivers that cannot wait for events: looks for input at intervals
  // and is woken at once by the layer's changes.
  void PollEvents(Window* window);
  // Brings the texture up to date with the screen's damage; returns the changed area (screen
  // coordinates), empty when nothing changed.
  RECT Update(Window* window);
  // Draws the texture to the window, to be presented or read back.
  void Draw(Window* window);
  // With the software renderer: draws and shows only the window's part of `area`.
  void PresentArea(Window* window, const RECT& area);
  // Places, shows or hides the native window as the process's shown window is.
  void FollowShownWindow(Window* window);
  void SetMapped(Window* window, bool mapped);
  // Follows the shown window and shows what changed.
  void Refresh(Window* window);
  // A touch at window pixels (x, y).
  void Touch(Window* window, float x, float y, bool down);
  void TouchMove(Window* window, float x, float y);

  Options options_;
  std::shared_ptr<Shared> shared_;  // also held by the callbacks the layer calls
  std::thread thread_;
  std::shared_ptr<MessageBoxPrograms> message_boxes_;  // also held by the layer's callback
  // The demo keys from the whole display: made on the driver's thread, which alone uses it,
  // and ended here once that thread is done (a driver that lost its X server never returns).
  std::unique_ptr<X11KeyGrab> key_grab_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool started_ = false;
  bool ok_ = false;
  bool follows_shown_window_ = false;
  std::string error_;
  KeyHook key_hook_;  // guarded by mutex_
};
