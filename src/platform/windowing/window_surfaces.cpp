// The windows' backing surfaces, the lock that guards them, and the callback that tells the
// screen driver when visible pixels may have changed.

#include "platform/host.h"
#include "platform/system.h"
#include "platform/windowing/window_surface.h"
#include "platform/windowing/window_system.h"

namespace {

WindowSystem& Windows() { return *Sys().windows; }

}  // namespace

std::mutex& ScreenMutex() { return Windows().screen_mutex; }

Surface* WindowSurfaceLocked(HWND hwnd) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  Window* window = ws.FindLocked(hwnd);
  return window != nullptr && !window->remote ? &window->surface : nullptr;
}

void NotifyScreenChanged() { Windows().ScreenChanged(); }

void WindowSystem::ScreenChanged() {
  std::function<void()> callback;
  {
    std::lock_guard lock(callback_mutex);
    callback = screen_changed;
  }
  if (callback) callback();
}

namespace host {

void SetScreenChangedCallback(std::function<void()> callback) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.callback_mutex);
  ws.screen_changed = std::move(callback);
}

}  // namespace host
