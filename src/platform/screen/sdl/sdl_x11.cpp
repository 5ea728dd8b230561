#include "platform/screen/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace {

// Xlib's default reports the loss and exits; ours leaves the reporting to the exit handler.
int IgnoreIoError(Display*) { return 0; }

// Never returns: Xlib would go back into SDL with a dead connection's empty events, which SDL
// takes for real ones (it crashed so). The thread waits for the process's end instead.
[[noreturn]] void ReportLoss(Display*, void* data) {
  const auto* handler = static_cast<const X11LossHandler*>(data);
  handler->on_loss(handler->context);
  for (;;) pause();
}

bool X11InfoOf(SDL_Window* window, SDL_SysWMinfo* info) {
  SDL_VERSION(&info->version);
  return SDL_GetWindowWMInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
}

}  // namespace

NativeWindowId X11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11InfoOf(window, &info)) return 0;
  return static_cast<NativeWindowId>(info.info.x11.window);
}

_XDisplay* X11DisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11InfoOf(window, &info)) return nullptr;
  return info.info.x11.display;
}

int X11ConnectionFd(_XDisplay* display) { return ConnectionNumber(display); }

bool X11EventsQueued(_XDisplay* display) { return XEventsQueued(display, QueuedAfterFlush) > 0; }

void X11Sync(_XDisplay* display) { XSync(display, False); }

void OnX11DisplayLoss(_XDisplay* display, const X11LossHandler* handler) {
  XSetIOErrorHandler(IgnoreIoError);
  XSetIOErrorExitHandler(display, ReportLoss, const_cast<X11LossHandler*>(handler));
}
