// Painting: BeginPaint validates the window and lends a context on its surface.

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windowing/window_system.h"

namespace {

WindowSystem& Windows() { return *Sys().windows; }

}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (ps == nullptr) return nullptr;
  WindowSystem& ws = Windows();
  {
    // The window lock is held only for this block, so GetDC takes the screen and table locks
    // without it.
    std::lock_guard lock(ws.mutex);
    Window* window = ws.FindLocked(hwnd);
    if (window == nullptr) return nullptr;
    window->invalid = false;
    *ps = PAINTSTRUCT{};
    // The whole window is reported, moved to the origin: left 100 and right 300 give 0 to 200.
    ps->rcPaint =
        RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  }
  ps->hdc = GetDC(hwnd);
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  // Needs the same window as BeginPaint, or ReleaseDC keeps the context.
  if (ps != nullptr && ps->hdc != nullptr) ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}
