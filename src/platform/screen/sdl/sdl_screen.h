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
//
// Split by concern, as SDL's own drivers are: the driver's life and its event dispatch
// (sdl_screen.cpp), its event loops (sdl_event_loops.cpp), upload and present
// (sdl_present.cpp), the window that follows the panel (sdl_follow.cpp), input
// (sdl_input.cpp), and the X connection's life and loss (sdl_x11.cpp).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/screen_driver.h"
#include "platform/win_types.h"

class MessageBoxPrograms;
class X11KeyGrab;

class SdlScreen : public ScreenDriver {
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
    // SDL's video driver ("x11", "kmsdrm", ...); empty: SDL_VIDEODRIVER or SDL's own choice.
    std::string video_driver;
  };

  // Opens the window on the driver's thread; `ok()` tells whether that worked. Needs a
  // host::Platform for its whole life.
  explicit SdlScreen(const Options& options);
  ~SdlScreen() override;
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  bool ok() const { return ok_; }
  std::string error() const { return error_; }

  // The window is one program's among others on an X11 desktop and follows the shown window.
  bool shows_among_programs() const override { return follows_shown_window_; }
  void SetKeyHook(KeyHook hook) override;
  // The connection to the X server broke; the driver asked the program to quit.
  std::string lost_display() const override;

  // The window's pixels as 0x00RRGGBB, window size, rows top-down, read back after the
  // latest screen has been drawn. Empty when the window could not be read.
  std::vector<std::uint32_t> ReadWindowPixels(int* width, int* height);

  // What the driver's thread keeps and what the layer's callbacks reach (sdl_screen_state.h).
  struct Shared;
  struct Window;

 private:
  void Run();
  bool Open(Window* window);
  // On X11: the window manager's desktop, the demo's keys, and the loss of the X server.
  void JoinDesktop(Window* window);
  // False once the driver should stop.
  bool Handle(Window* window, const union SDL_Event& event);
  // Touches and keys; other events are let go.
  void HandleInput(Window* window, const union SDL_Event& event);
  // The loop on X11: waits on SDL's connection and the driver's wake-up itself. SDL's own wait
  // (SDL 2.26) is woken through a second X connection, which no handler of ours covers: when
  // the server goes away, Xlib answers its loss with exit().
  void WaitForX11Events(Window* window);
  // The loop for SDL video drivers that can wait for events themselves.
  void WaitForSdlEvents(Window* window);
  // The loop for SDL video drivers that cannot wait for events: looks for input at intervals
  // and is woken at once by the layer's changes.
  void PollEvents(Window* window);
  // Brings the texture up to date with the screen's damage; returns the changed area (screen
  // coordinates), empty when nothing changed.
  RECT Update(Window* window);
  // Draws the texture to the window, to be presented or read back.
  void Draw(Window* window);
  // Draws and presents the whole window.
  void Present(Window* window);
  // With the software renderer: draws and shows only the window's part of `area`.
  void PresentArea(Window* window, const RECT& area);
  // The window's pixels after the latest screen was drawn, for ReadWindowPixels.
  std::vector<std::uint32_t> ReadBack(Window* window, int* width, int* height);
  // Places, shows or hides the native window as the process's shown window is.
  void FollowShownWindow(Window* window);
  void SetMapped(Window* window, bool mapped);
  // Follows the shown window and shows what changed.
  void Refresh(Window* window);
  // A touch at window pixels (x, y).
  void Touch(Window* window, float x, float y, bool down);
  void TouchMove(Window* window, float x, float y);
  void Key(int sdl_key, bool ctrl);
  // Hands a key to the key hook; true when the hook used it.
  bool OfferToKeyHook(int key, bool ctrl);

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

// The driver on SDL's `video_driver` (empty: SDL_VIDEODRIVER or SDL's own choice), or null
// with the reason in *error.
std::unique_ptr<ScreenDriver> CreateSdlScreen(const ScreenDriverOptions& options,
                                              const std::string& video_driver, std::string* error);
