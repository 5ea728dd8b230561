// The SDL driver's upload and present: only the screen's damage is composed, scaled and
// uploaded, and only a change of shown pixels is drawn and presented.

#include "platform/rect_math.h"
#include "platform/screen/sdl/sdl_screen_state.h"

RECT SdlScreen::Update(Window* window) {
  if (!shared_->redraw_pending.exchange(false)) return RECT{};
  return Update(window, host::TakeScreenDamage());
}

RECT SdlScreen::Update(Window* window, const RECT& area) {
  if (IsEmptyRect(area)) return RECT{};
  host::ComposeScreen(window->screen.data(), area);
  if (window->scaled.empty()) {
    const SDL_Rect rect = SdlRectOf(area);
    SDL_UpdateTexture(window->texture, &rect,
                      window->screen.data() + area.top * host::kScreenWidth + area.left,
                      kScreenPitch);
    return area;
  }
  const ScreenScale& scale = *window->scale;
  scale.Resample(window->screen.data(), area, window->scaled.data());
  const RECT scaled_area = scale.WindowRectOf(area);
  const SDL_Rect rect = SdlRectOf(scaled_area);
  SDL_UpdateTexture(window->texture, &rect,
                    window->scaled.data() + scaled_area.top * scale.width() + scaled_area.left,
                    scale.width() * static_cast<int>(sizeof(std::uint32_t)));
  return scaled_area;
}

SDL_Rect SdlScreen::TargetOf(const Window* window) const {
  const RECT& r = window->shown_window;
  // A window that follows the shown window is exactly its size; elsewhere the window is the
  // display and the screen sits at its place on it.
  const SDL_Point at = window->follows_shown_window ? SDL_Point{0, 0} : window->origin;
  return SDL_Rect{at.x, at.y, r.right - r.left, r.bottom - r.top};
}

void SdlScreen::Draw(Window* window) {
  // One texture pixel per window pixel: SDL never scales, so nothing is blurred.
  const SDL_Rect source = SdlRectOf(window->shown_window);
  const SDL_Rect target = TargetOf(window);
  SDL_RenderClear(window->renderer);
  SDL_RenderCopy(window->renderer, window->texture, &source, &target);
}

void SdlScreen::Present(Window* window) {
  Draw(window);
  SDL_RenderPresent(window->renderer);
}

void SdlScreen::PresentArea(Window* window, const RECT& area) {
  const RECT shown = IntersectionOf(area, window->shown_window);
  if (IsEmptyRect(shown)) return;
  const SDL_Rect whole = TargetOf(window);
  const SDL_Rect part{whole.x + shown.left - window->shown_window.left,
                      whole.y + shown.top - window->shown_window.top, shown.right - shown.left,
                      shown.bottom - shown.top};
  // The texture is opaque and covers the whole target, so no clearing is needed first.
  const SDL_Rect source = SdlRectOf(window->shown_window);
  SDL_RenderSetClipRect(window->renderer, &part);
  SDL_RenderCopy(window->renderer, window->texture, &source, &whole);
  SDL_RenderSetClipRect(window->renderer, nullptr);
  SDL_RenderFlush(window->renderer);
  SDL_UpdateWindowSurfaceRects(window->window, &part, 1);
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
