// The SDL driver's window on an X11 desktop: it follows the process's topmost visible window
// (place, size, stacking, title) and is unmapped while none is visible.

#include <algorithm>

#include "platform/screen/sdl/sdl_screen_state.h"
#include "platform/text_encoding.h"

void SdlScreen::FollowShownWindow(Window* window) {
  if (!host::GetShownWindow(&window->shown)) {
    if (window->touch_held && window->mapped && window->desktop != nullptr) {
      if (!window->invisible_until_release) window->desktop->SetOwnWindowInvisible(true);
      window->invisible_until_release = true;
    } else {
      SetMapped(window, false);
    }
    return;
  }
  if (window->invisible_until_release) {
    window->desktop->SetOwnWindowInvisible(false);
    window->invisible_until_release = false;
  }
  const int scale = options_.scale;
  RECT r = window->shown.rect;
  // Only the part on the screen is shown.
  r.left = std::clamp<LONG>(r.left, 0, host::kScreenWidth);
  r.top = std::clamp<LONG>(r.top, 0, host::kScreenHeight);
  r.right = std::clamp<LONG>(r.right, r.left, host::kScreenWidth);
  r.bottom = std::clamp<LONG>(r.bottom, r.top, host::kScreenHeight);
  const RECT& old = window->shown_rect;
  if (r.left != old.left || r.top != old.top || r.right != old.right || r.bottom != old.bottom) {
    window->shown_rect = r;
    window->placement_changed = true;
    SDL_SetWindowPosition(window->window, r.left * scale, r.top * scale);
    SDL_SetWindowSize(window->window, std::max<LONG>(r.right - r.left, 1) * scale,
                      std::max<LONG>(r.bottom - r.top, 1) * scale);
  }
  if (window->shown.topmost != window->topmost) {
    window->topmost = window->shown.topmost;
    SDL_SetWindowAlwaysOnTop(window->window, window->topmost ? SDL_TRUE : SDL_FALSE);
  }
  if (window->shown.title != window->title) {
    window->title = window->shown.title;
    SDL_SetWindowTitle(window->window, WideToUtf8(window->title).c_str());
  }
  SetMapped(window, true);
}

void SdlScreen::SetMapped(Window* window, bool mapped) {
  if (window->mapped == mapped) return;
  window->mapped = mapped;
  if (!mapped) {
    SDL_HideWindow(window->window);
    if (window->desktop != nullptr) window->desktop->OwnWindowMapped(false);
    return;
  }
  if (window->desktop != nullptr) window->desktop->BeforeOwnWindowMapped();
  SDL_ShowWindow(window->window);
  window->placement_changed = true;
  // Mapped windows may be raised by the manager, but the place asked for is what counts.
  const RECT& r = window->shown_rect;
  SDL_SetWindowPosition(window->window, r.left * options_.scale, r.top * options_.scale);
  if (window->desktop != nullptr) window->desktop->OwnWindowMapped(true);
}
