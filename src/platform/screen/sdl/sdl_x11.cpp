#include "platform/screen/sdl/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

// Xlib's default reports the loss and exits; ours leaves the reporting to the exit handler.
int IgnoreIoError(Display*) { return 0; }

void ReportLoss(Display*, void* data) {
  const auto* handler = static_cast<const X11LossHandler*>(data);
  handler->on_loss(handler->context);
}

}  // namespace

NativeWindowId X11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<NativeWindowId>(info.info.x11.window);
}

void OnX11DisplayLoss(SDL_Window* window, const X11LossHandler* handler) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XSetIOErrorHandler(IgnoreIoError);
  XSetIOErrorExitHandler(info.info.x11.display, ReportLoss, const_cast<X11LossHandler*>(handler));
}
