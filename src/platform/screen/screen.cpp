// The screen: the visible windows composed in z-order, as the screen drivers and tests read it.

#include <algorithm>
#include <cstring>

#include "platform/host.h"
#include "platform/rect_math.h"
#include "platform/system.h"
#include "platform/windowing/window_surface.h"
#include "platform/windowing/window_system.h"

namespace {

WindowSystem& Windows() { return *Sys().windows; }

constexpr RECT kScreen{0, 0, host::kScreenWidth, host::kScreenHeight};

bool Shows(const Window& window) { return window.visible && !window.remote; }

// Where the window's surface lies on the screen.
RECT SurfaceRect(const Window& window) {
  return RECT{window.rect.left, window.rect.top, window.rect.left + window.surface.width,
              window.rect.top + window.surface.height};
}

// Copies the window's pixels inside `area` (screen coordinates, within the window) to `frame`.
void CopyWindowArea(const Window& window, const RECT& area, std::uint32_t* frame) {
  const int width = area.right - area.left;
  for (int y = area.top; y < area.bottom; ++y) {
    // Surface pixels are bytes B, G, R, 0: read as a little-endian word, 0x00RRGGBB.
    const std::uint8_t* row =
        window.surface.Row(y - window.rect.top) + (area.left - window.rect.left) * 4;
    std::uint32_t* target = frame + y * host::kScreenWidth + area.left;
    std::memcpy(target, row, static_cast<std::size_t>(width) * 4);
    for (int x = 0; x < width; ++x) target[x] &= 0xFFFFFFu;
  }
}

}  // namespace

namespace host {

void ComposeScreen(std::uint32_t* frame, const RECT& area) {
  const RECT clipped = IntersectionOf(area, kScreen);
  if (IsEmptyRect(clipped)) return;
  WindowSystem& ws = Windows();
  std::scoped_lock lock(ScreenMutex(), ws.mutex);
  // Windows below the first one that covers the whole area cannot show: start there.
  auto bottom = ws.z_order.begin();
  for (; bottom != ws.z_order.end(); ++bottom) {
    if (Shows(**bottom) && ContainsRect(SurfaceRect(**bottom), clipped)) break;
  }
  if (bottom == ws.z_order.end()) {
    for (int y = clipped.top; y < clipped.bottom; ++y) {
      std::fill(frame + y * kScreenWidth + clipped.left, frame + y * kScreenWidth + clipped.right,
                0u);
    }
  } else {
    ++bottom;
  }
  // Bottom window first, so windows higher up cover it.
  for (auto it = std::make_reverse_iterator(bottom); it != ws.z_order.rend(); ++it) {
    const Window& window = **it;
    if (!Shows(window)) continue;
    const RECT part = IntersectionOf(clipped, SurfaceRect(window));
    if (!IsEmptyRect(part)) CopyWindowArea(window, part, frame);
  }
}

void CopyScreen(std::uint32_t* out) { ComposeScreen(out, kScreen); }

std::uint32_t ScreenPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
  WindowSystem& ws = Windows();
  std::scoped_lock lock(ScreenMutex(), ws.mutex);
  for (const Window* window : ws.z_order) {
    const int wx = x - window->rect.left;
    const int wy = y - window->rect.top;
    if (!Shows(*window) || wx < 0 || wy < 0 || wx >= window->surface.width ||
        wy >= window->surface.height) {
      continue;
    }
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, window->surface.Row(wy) + wx * 4, 4);
    return pixel & 0xFFFFFFu;
  }
  return 0;
}

}  // namespace host
