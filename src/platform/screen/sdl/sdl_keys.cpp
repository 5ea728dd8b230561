/*
 * Translates by arithmetic where both numberings run in sequence and by a switch for the rest; on
 * 0 the SDL driver injects no key.
 */
#include "platform/screen/sdl/sdl_keys.h"

#include <SDL.h>

int VirtualKeyFromSdl(int sdl_key) {
  // Letters are their capitals and digits themselves, as virtual keys are.
  if (sdl_key >= SDLK_a && sdl_key <= SDLK_z) return 'A' + (sdl_key - SDLK_a);
  // SDL's digit codes are the ASCII characters, the same values as the virtual keys.
  if (sdl_key >= SDLK_0 && sdl_key <= SDLK_9) return sdl_key;
  // F5, for example, gives 0x70 + 4 = 0x74.
  if (sdl_key >= SDLK_F1 && sdl_key <= SDLK_F12) return 0x70 + (sdl_key - SDLK_F1);
  switch (sdl_key) {
    case SDLK_BACKSPACE:
      return 0x08;
    case SDLK_TAB:
      return 0x09;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return 0x0D;
    case SDLK_ESCAPE:
      return 0x1B;
    case SDLK_SPACE:
      return 0x20;
    case SDLK_PAGEUP:
      return 0x21;
    case SDLK_PAGEDOWN:
      return 0x22;
    case SDLK_END:
      return 0x23;
    case SDLK_HOME:
      return 0x24;
    case SDLK_LEFT:
      return 0x25;
    case SDLK_UP:
      return 0x26;
    case SDLK_RIGHT:
      return 0x27;
    case SDLK_DOWN:
      return 0x28;
    default:
      return 0;
  }
}
