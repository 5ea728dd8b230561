// The screen: the visible windows composed in z-order, as the screen drivers and tests read it.

#include <algorithm>
#include <cstring>

#include "platform/host.h"
#include "platform/system.h"
#include "platform/windowing/window_surface.h"
#include "platform/windowing/window_system.h"

namespace {

WindowSystem& Windows() { return *Sys().windows; }

}  // namespace

namespace host {

void CopyScreen(std::uint32_t* out) {
  std::fill_n(out, kScreenWidth * kScreenHeight, 0u);
  WindowSystem& ws = Windows();
  std::scoped_lock lock(ScreenMutex(), ws.mutex);
  // Bottom window first, so windows higher up cover it.
  for (auto it = ws.z_order.rbegin(); it != ws.z_order.rend(); ++it) {
    const Window& window = **it;
    if (!window.visible) continue;
    const int left = std::max<int>(window.rect.left, 0);
    const int right = std::min<int>(window.rect.left + window.surface.width, kScreenWidth);
    const int top = std::max<int>(window.rect.top, 0);
    const int bottom = std::min<int>(window.rect.top + window.surface.height, kScreenHeight);
    if (left >= right) continue;
    for (int y = top; y < bottom; ++y) {
      // Surface pixels are bytes B, G, R, 0: read as a little-endian word, 0x00RRGGBB.
      const std::uint8_t* row =
          window.surface.Row(y - window.rect.top) + (left - window.rect.left) * 4;
      std::uint32_t* target = out + y * kScreenWidth;
      for (int x = left; x < right; ++x, row += 4) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, row, 4);
        target[x] = pixel & 0xFFFFFFu;
      }
    }
  }
}

std::uint32_t ScreenPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return 0;
  WindowSystem& ws = Windows();
  std::scoped_lock lock(ScreenMutex(), ws.mutex);
  for (const Window* window : ws.z_order) {
    const int wx = x - window->rect.left;
    const int wy = y - window->rect.top;
    if (!window->visible || wx < 0 || wy < 0 || wx >= window->surface.width ||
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
