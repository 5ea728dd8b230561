#pragma once
// The X11 side of the SDL driver's window, kept apart because Xlib's headers define names
// (Window, None, Bool) that clash with ours: the window's X id, and an orderly end when the X
// server goes away instead of Xlib's exit from whichever thread noticed.

#include <SDL.h>

#include "platform/windowing/desktop.h"

// The X window of an SDL window on the x11 video driver; 0 otherwise.
NativeWindowId X11WindowOf(SDL_Window* window);

// What runs when the connection to the X server breaks.
struct X11LossHandler {
  void (*on_loss)(void* context);
  void* context;
};

// When the connection of `window`'s display breaks, `handler` (which must outlive the
// display) runs once on the thread whose X call found it; that call and all later ones on
// the display then fail and return.
void OnX11DisplayLoss(SDL_Window* window, const X11LossHandler* handler);
