#pragma once
// The X11 side of the SDL driver's window, kept apart because Xlib's headers define names
// (Window, None, Bool) that clash with ours: the window's X id, SDL's connection to the X
// server for the driver's own wait, and an orderly end when the X server goes away instead of
// Xlib's exit from whichever thread noticed.

#include <SDL.h>

#include "platform/windowing/desktop.h"

struct _XDisplay;  // Xlib's Display

// The X window of an SDL window on the x11 video driver; 0 otherwise.
NativeWindowId X11WindowOf(SDL_Window* window);

// SDL's connection to the X server for `window`, or null off the x11 video driver.
_XDisplay* X11DisplayOf(SDL_Window* window);
// The connection's socket, to wait on.
int X11ConnectionFd(_XDisplay* display);
// Sends what is buffered; true when events wait in Xlib's queue already (a wait on the socket
// would not see them).
bool X11EventsQueued(_XDisplay* display);
// A round trip to the server, so a connection that broke meanwhile is found now.
void X11Sync(_XDisplay* display);

// What runs when the connection to the X server breaks.
struct X11LossHandler {
  void (*on_loss)(void* context);
  void* context;
};

// When `display` breaks, `handler` (which must outlive the display) runs once on the thread
// whose X call found it, and that thread then stays in the call until the process ends.
// Only this connection is covered: Xlib still exits on the loss of any other.
void OnX11DisplayLoss(_XDisplay* display, const X11LossHandler* handler);
