// The windows' backing surfaces, the lock that guards them, and the screen's damage: the
// area whose pixels may have changed, with the callback that tells the screen driver.

#include "platform/host.h"
#include "platform/rect_math.h"
#include "platform/system.h"
#include "platform/windowing/window_surface.h"
#include "platform/windowing/window_system.h"

namespace {

WindowSystem& Windows() { return *Sys().windows; }

constexpr RECT kScreen{0, 0, host::kScreenWidth, host::kScreenHeight};

}  // namespace

std::mutex& ScreenMutex() { return Windows().screen_mutex; }

Surface* WindowSurfaceLocked(HWND hwnd) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  Window* window = ws.FindLocked(hwnd);
  return window != nullptr && !window->remote ? &window->surface : nullptr;
}

void NotifyWindowDrawn(HWND hwnd, const RECT& changed) {
  WindowSystem& ws = Windows();
  RECT shown{};
  {
    std::lock_guard lock(ws.mutex);
    const Window* window = ws.FindLocked(hwnd);
    if (window == nullptr) return;
    shown = ws.ShownAreaLocked(*window, changed);
  }
  if (!IsEmptyRect(shown)) ws.ScreenChanged(shown);
}

RECT WindowSystem::ShownAreaLocked(const Window& window, const RECT& area) const {
  if (!window.visible || window.remote) return RECT{};
  const RECT on_screen =
      IntersectionOf(OffsetOf(area, window.rect.left, window.rect.top), window.rect);
  const RECT shown = IntersectionOf(on_screen, kScreen);
  if (IsEmptyRect(shown)) return RECT{};
  // Only a single window that covers the whole area hides it; partly covered areas count
  // whole, which costs a little recomposition but no wrong pixel.
  for (const Window* above : z_order) {
    if (above == &window) break;
    if (above->visible && !above->remote && ContainsRect(above->rect, shown)) return RECT{};
  }
  return shown;
}

void WindowSystem::ScreenChanged(const RECT& area) {
  {
    std::lock_guard lock(mutex);
    screen_damage = UnionOf(screen_damage, IntersectionOf(area, kScreen));
  }
  // Called under its lock rather than copied out: a copy of the driver's callback would
  // allocate at every change.
  std::lock_guard lock(callback_mutex);
  if (screen_changed) screen_changed();
}

namespace host {

void SetScreenChangedCallback(std::function<void()> callback) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.callback_mutex);
  ws.screen_changed = std::move(callback);
}

RECT TakeScreenDamage() {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  const RECT damage = ws.screen_damage;
  ws.screen_damage = RECT{};
  return damage;
}

}  // namespace host
