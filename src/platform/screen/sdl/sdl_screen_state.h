#pragma once
// What the SDL driver's parts share: the state the layer's callbacks reach, which may be
// called after the driver is gone, and the driver thread's window. Private to the driver.

#include <SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/screen/sdl/sdl_screen.h"
#include "platform/screen/sdl/sdl_x11.h"
#include "platform/system/unique_fd.h"
#include "platform/x11_desktop/x11_desktop.h"

inline constexpr int kScreenPitch = host::kScreenWidth * static_cast<int>(sizeof(std::uint32_t));

// The driver's own events, offsets from the first user event type it registered.
enum SdlDriverEvent : std::uint32_t {
  kScreenChanged = 0,
  kReadPixels,
  kStop,
  kDriverEventCount,
};

struct ReadRequest {
  std::promise<std::vector<std::uint32_t>> pixels;
  int width = 0;
  int height = 0;
};

struct SdlScreen::Shared {
  std::uint32_t event_type = 0;
  std::atomic<bool> redraw_pending{false};
  std::atomic<bool> display_lost{false};
  X11LossHandler loss_handler{&Shared::DisplayLost, this};
  // Wakes the driver's thread where it waits for input itself instead of in SDL. Checked
  // when the driver opens: without it the driver would never wake for a change or its end.
  UniqueFd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  // The driver's thread is done with everything but its own stack: it ended, or it stays in
  // the X call that found the server gone.
  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool driver_done = false;

  // Notifies under the lock: the end may destroy this as soon as it sees the flag.
  void MarkDriverDone() {
    std::lock_guard lock(done_mutex);
    driver_done = true;
    done_changed.notify_all();
  }
  void WaitUntilDriverDone() {
    std::unique_lock lock(done_mutex);
    done_changed.wait(lock, [this] { return driver_done; });
  }

  void Push(SdlDriverEvent code, void* data = nullptr) {
    SDL_Event event{};
    event.type = event_type + code;
    event.user.data1 = data;
    SDL_PushEvent(&event);
    Wake();
  }
  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake.get(), &one, sizeof one);
  }
  void TakeWake() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(wake.get(), &count, sizeof count);
  }

  // On the driver's thread, inside the X call that found the connection gone, which it never
  // leaves: quit in order. No SDL event: pushing one inside SDL's wait makes SDL wake itself
  // through its second connection, whose loss Xlib answers with exit().
  static void DisplayLost(void* context) {
    auto* shared = static_cast<Shared*>(context);
    shared->display_lost = true;
    host::RequestQuit();
    shared->MarkDriverDone();
  }
};

struct SdlScreen::Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // SDL's software renderer, which draws into the window's surface: a change can be shown by
  // drawing and sending to the display only its own rectangle.
  bool software = false;
  std::vector<std::uint32_t> screen =
      std::vector<std::uint32_t>(host::kScreenWidth * host::kScreenHeight);
  // The part of the screen the window shows: all of it, or on a desktop the shown window's.
  RECT shown_rect{0, 0, host::kScreenWidth, host::kScreenHeight};
  // On an X11 desktop: the window follows the shown window.
  bool follows_shown_window = false;
  _XDisplay* x11_display = nullptr;     // SDL's connection, on the x11 video driver
  std::shared_ptr<X11Desktop> desktop;  // null without an EWMH window manager
  host::ShownWindow shown{};            // kept, so following allocates nothing
  bool mapped = false;
  bool topmost = false;
  std::wstring title;
  bool touch_held = false;
  // Nothing of ours is visible, but a finger is held on the window: it stays mapped with
  // an empty shape until the release, which must reach the window that took the press.
  bool invisible_until_release = false;
  // The window moved, changed size or appeared: draw it even when no pixel changed.
  bool placement_changed = false;
};
