#pragma once
// The SDL screen driver: a window that shows the layer's screen and turns mouse, finger and
// keyboard events into the layer's touches and keys. All SDL calls run on the driver's own
// thread, which sleeps until something happens. Only the changed part of the screen is
// uploaded, and only a change of shown pixels is presented.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SdlScreen {
 public:
  struct Options {
    int scale = 1;  // window pixels per screen pixel
    std::string title = "panel";
    // Shows the layer's message boxes as SDL message boxes (off for tests: they block).
    bool show_message_boxes = true;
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
  std::string error() const { return error_; }
  void SetKeyHook(KeyHook hook);

  // Whether a display is there to open a window on: X11, Wayland, or a video driver chosen
  // with SDL_VIDEODRIVER (which may be "offscreen" or "kmsdrm").
  static bool DisplayAvailable();

  // The window's pixels as 0x00RRGGBB, window size, rows top-down, read back after the
  // latest screen has been drawn. Empty when the window could not be read.
  std::vector<std::uint32_t> ReadWindowPixels(int* width, int* height);

 private:
  struct Shared;
  struct Window;
  void Run();
  bool Open(Window* window);
  // False once the driver should stop.
  bool Handle(Window* window, const union SDL_Event& event);
  // The loop for SDL video drivers that cannot wait for events: looks for input at intervals
  // and is woken at once by the layer's changes.
  void PollEvents(Window* window);
  // Brings the texture up to date with the screen's damage; false when nothing changed.
  bool Update(Window* window);
  // Draws the texture to the window, to be presented or read back.
  void Draw(Window* window);
  void Touch(float x, float y, bool down);

  Options options_;
  std::shared_ptr<Shared> shared_;  // also held by the callbacks the layer calls
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool started_ = false;
  bool ok_ = false;
  std::string error_;
  KeyHook key_hook_;  // guarded by mutex_
};
