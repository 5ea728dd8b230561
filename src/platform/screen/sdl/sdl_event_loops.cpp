// The SDL driver's event loops: the one it runs depends on what the video driver can wait on.

#include <poll.h>

#include <chrono>

#include "platform/screen/sdl/sdl_screen_state.h"

namespace {

// How often the driver looks for input where SDL cannot wait for it (below): often enough
// for a touch to reach a shown panel within 10 ms, rarely while none of the app's windows
// shows, when there is nothing on screen to touch.
constexpr auto kInputPollShown = std::chrono::milliseconds(8);
constexpr auto kInputPollHidden = std::chrono::milliseconds(250);

}  // namespace

void SdlScreen::WaitForX11Events(Window* window) {
  pollfd waits[] = {{X11ConnectionFd(window->x11_display), POLLIN, 0},
                    {shared_->wake.get(), POLLIN, 0}};
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (!Handle(window, event)) return;
    }
    // Handling events may have read more into Xlib's queue.
    if (X11EventsQueued(window->x11_display)) continue;
    poll(waits, 2, -1);
    if ((waits[1].revents & POLLIN) != 0) shared_->TakeWake();
  }
}

void SdlScreen::WaitForSdlEvents(Window* window) {
  SDL_Event event;
  while (SDL_WaitEvent(&event) && Handle(window, event)) {
  }
}

void SdlScreen::PollEvents(Window* window) {
  pollfd wake{shared_->wake.get(), POLLIN, 0};
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (!Handle(window, event)) return;
    }
    const auto interval = host::AppWindowShown() ? kInputPollShown : kInputPollHidden;
    if (poll(&wake, 1, static_cast<int>(interval.count())) > 0) shared_->TakeWake();
  }
}
