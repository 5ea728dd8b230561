// `panel-message-box CAPTION TEXT`: shows one message box with an OK button and ends when it
// is closed. The panel starts it for each of its message boxes, so a box never stops the
// panel's screen or input, and ends it (SIGTERM) when the panel quits.

#include <SDL.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: panel-message-box CAPTION TEXT\n", stderr);
    return 2;
  }
  // Without SDL_Init: SDL then installs no signal handlers, and SIGTERM ends the box.
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, argv[1], argv[2], nullptr) != 0) {
    std::fprintf(stderr, "panel-message-box: %s\n", SDL_GetError());
    return 1;
  }
  return 0;
}
