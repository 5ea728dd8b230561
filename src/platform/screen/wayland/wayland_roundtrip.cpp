/*
 * Makes a round trip to the compositor on one event queue with a time limit, where the library's
 * own would wait without end. It sends a sync request, then reads and dispatches until the answer
 * comes, the time runs out or the connection fails; a null queue means the display's default one.
 */
#include "platform/screen/wayland/wayland_roundtrip.h"

#include <poll.h>

#include <cerrno>

namespace {

int DispatchPending(wl_display* display, wl_event_queue* queue) {
  return queue != nullptr ? wl_display_dispatch_queue_pending(display, queue)
                          : wl_display_dispatch_pending(display);
}

int PrepareRead(wl_display* display, wl_event_queue* queue) {
  return queue != nullptr ? wl_display_prepare_read_queue(display, queue)
                          : wl_display_prepare_read(display);
}

}  // namespace

bool RoundtripWithin(wl_display* display, wl_event_queue* queue, std::chrono::milliseconds limit) {
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (wrapper == nullptr) return false;
  // Through the wrapper the callback is created on this queue. Moved there afterwards, its answer
  // could already have been queued elsewhere.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_callback* sync = wl_display_sync(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  bool answered = false;
  static const wl_callback_listener kListener{
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(sync, &kListener, &answered);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool failed = false;
  while (!answered && !failed) {
    // Preparing fails while the queue holds undispatched events, so those go first; the answer may
    // be among them.
    while (PrepareRead(display, queue) != 0) {
      if (DispatchPending(display, queue) < 0) failed = true;
      if (answered || failed) break;
    }
    if (answered || failed) break;
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      // A prepared read must end in a read or a cancel, or other threads reading the display would
      // block.
      wl_display_cancel_read(display);
      failed = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{wl_display_get_fd(display), POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&wait, 1, static_cast<int>(left.count())) : 0;
    if (ready > 0) {
      if (wl_display_read_events(display) < 0) failed = true;
    } else {
      wl_display_cancel_read(display);
      if (ready == 0 || errno != EINTR) failed = true;
    }
    if (!failed && DispatchPending(display, queue) < 0) failed = true;
  }
  // The listener writes to a local variable, so the callback must not outlive this call when the
  // answer is late.
  wl_callback_destroy(sync);
  return answered;
}
