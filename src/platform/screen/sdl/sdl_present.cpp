// The SDL driver's upload and present: only the screen's damage is composed and uploaded, and
// only a change of shown pixels is drawn and presented.

#include "platform/rect_math.h"
#include "platform/screen/sdl/sdl_screen_state.h"

RECT SdlScreen::Update(Window* window) {
  if (!shared_->redraw_pending.exchange(false)) return RECT{};
  const RECT area = host::TakeScreenDamage();
  if (IsEmptyRect(area)) return RECT{};
  host::ComposeScreen(window->screen.data(), area);
  const SDL_Rect rect{area.left, area.top, area.right - area.left, area.bottom - area.top};
  SDL_UpdateTexture(window->texture, &rect,
                    window->screen.data() + area.top * host::kScreenWidth + area.left,
                    kScreenPitch);
  return area;
}

void SdlScreen::Draw(Window* window) {
  const RECT& r = window->shown_rect;
  const SDL_Rect source{r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_RenderClear(window->renderer);
  SDL_RenderCopy(window->renderer, window->texture, &source, nullptr);
}

void SdlScreen::Present(Window* window) {
  Draw(window);
  SDL_RenderPresent(window->renderer);
}

void SdlScreen::PresentArea(Window* window, const RECT& area) {
  const RECT shown = IntersectionOf(area, window->shown_rect);
  if (IsEmptyRect(shown)) return;
  const int scale = options_.scale;
  const SDL_Rect target{(shown.left - window->shown_rect.left) * scale,
                        (shown.top - window->shown_rect.top) * scale,
                        (shown.right - shown.left) * scale, (shown.bottom - shown.top) * scale};
  // The texture is opaque and covers the whole window, so no clearing is needed first.
  const RECT& r = window->shown_rect;
  const SDL_Rect source{r.left, r.top, r.right - r.left, r.bottom - r.top};
  SDL_RenderSetClipRect(window->renderer, &target);
  SDL_RenderCopy(window->renderer, window->texture, &source, nullptr);
  SDL_RenderSetClipRect(window->renderer, nullptr);
  SDL_RenderFlush(window->renderer);
  SDL_UpdateWindowSurfaceRects(window->window, &target, 1);
}

void SdlScreen::Refresh(Window* window) {
  if (window->follows_shown_window) FollowShownWindow(window);
  // Nothing is drawn or presented when no shown pixel changed, unless the window moved.
  const RECT changed = Update(window);
  if (window->placement_changed || (!window->software && !IsEmptyRect(changed))) {
    window->placement_changed = false;
    Present(window);
  } else if (!IsEmptyRect(changed)) {
    PresentArea(window, changed);
  }
}

std::vector<std::uint32_t> SdlScreen::ReadBack(Window* window, int* width, int* height) {
  // The software renderer's window surface is what the window shows: brought up to date the
  // usual way and read as it is. An accelerated renderer's back buffer is read after a
  // drawing of its own, before presenting.
  if (window->software) {
    Refresh(window);
  } else {
    Update(window);
    Draw(window);
  }
  SDL_GetRendererOutputSize(window->renderer, width, height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(*width) *
                                    static_cast<std::size_t>(*height));
  if (SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                           *width * 4) != 0) {
    pixels.clear();
  }
  for (std::uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
  if (!window->software) SDL_RenderPresent(window->renderer);
  return pixels;
}
