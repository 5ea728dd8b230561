// The SDL driver's input: mouse and finger events become the layer's touches in screen
// coordinates, keys go to the key hook first and then to the foreground window.

#include "platform/screen/sdl/sdl_keys.h"
#include "platform/screen/sdl/sdl_screen_state.h"

void SdlScreen::Touch(Window* window, float x, float y, bool down) {
  const float scale = static_cast<float>(options_.scale);
  const int screen_x = window->shown_rect.left + static_cast<int>(x / scale);
  const int screen_y = window->shown_rect.top + static_cast<int>(y / scale);
  window->touch_held = down;
  host::InjectTouch(screen_x, screen_y, down);
  if (!down && window->invisible_until_release) {
    // The release has been delivered; now the window can go.
    window->desktop->SetOwnWindowInvisible(false);
    window->invisible_until_release = false;
    Refresh(window);
  }
}

void SdlScreen::TouchMove(Window* window, float x, float y) {
  const float scale = static_cast<float>(options_.scale);
  host::InjectTouchMove(window->shown_rect.left + static_cast<int>(x / scale),
                        window->shown_rect.top + static_cast<int>(y / scale));
}

void SdlScreen::Key(int sdl_key, bool ctrl) {
  if (OfferToKeyHook(sdl_key, ctrl)) return;
  const int virtual_key = VirtualKeyFromSdl(sdl_key);
  if (virtual_key != 0) host::InjectKey(virtual_key, ctrl);
}

void SdlScreen::HandleInput(Window* window, const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Touches come as finger events; SDL's mouse copies of them are skipped.
      if (event.button.button == SDL_BUTTON_LEFT && event.button.which != SDL_TOUCH_MOUSEID) {
        Touch(window, static_cast<float>(event.button.x), static_cast<float>(event.button.y),
              event.type == SDL_MOUSEBUTTONDOWN);
      }
      return;
    case SDL_MOUSEMOTION:
      if ((event.motion.state & SDL_BUTTON_LMASK) != 0 && event.motion.which != SDL_TOUCH_MOUSEID) {
        TouchMove(window, static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
      }
      return;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // Finger positions are fractions of the window.
      int width = 0;
      int height = 0;
      SDL_GetWindowSize(window->window, &width, &height);
      const float x = event.tfinger.x * static_cast<float>(width);
      const float y = event.tfinger.y * static_cast<float>(height);
      if (event.type == SDL_FINGERMOTION) {
        TouchMove(window, x, y);
      } else {
        Touch(window, x, y, event.type == SDL_FINGERDOWN);
      }
      return;
    }
    case SDL_KEYDOWN:
      if (event.key.repeat == 0) Key(event.key.keysym.sym, (event.key.keysym.mod & KMOD_CTRL) != 0);
      return;
    default:
      return;
  }
}
