#pragma once
// The desktop of a wlroots compositor: other programs' top-level windows from
// wlr-foreign-toplevel-management (title, app id, activated state, closed), and the panel's
// own surface. The protocol's events arrive on the screen driver's thread, which keeps the
// state here current; the window system asks from any thread and is answered from that state
// at once. Requests to the compositor (activating a window) are handed to the driver's thread,
// which sends them.
//
// When the panel is in front: a layer surface is no toplevel, and a car computer's seat often
// has no keyboard, so neither the activated state nor the keyboard focus can say it alone. The
// panel comes in front when it is shown or asks for it (SetForegroundWindow), when it is
// touched or clicked, or when its surface gets the keyboard; it stops being in front when it
// hides, or when the compositor reports another program activated after that (its
// "activated" state turning on). With a keyboard on the seat the surface holds it while the
// panel is in front. While the panel is not in front, the program the compositor
// calls activated is the one in front. A compositor that reports no activation (labwc does
// not, for a program it had kept activated under the panel) leaves the panel in front.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windowing/desktop.h"

struct wl_seat;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

class WaylandDesktop : public Desktop {
 public:
  // `wake` makes the driver's thread call SendRequests soon; safe from any thread.
  WaylandDesktop(zwlr_foreign_toplevel_manager_v1* manager, std::function<void()> wake);
  ~WaylandDesktop() override;
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  NativeWindowId FindOtherWindow(const WindowQuery& query) override;
  NativeWindowId ActiveWindow() override;
  bool IsOwnWindow(NativeWindowId id) override;
  bool Exists(NativeWindowId id) override;
  bool Activate(NativeWindowId id) override;
  void ActivateOwnWindow() override;
  void SetGoneListener(std::function<void(NativeWindowId)> listener) override;

  // The driver's side, on its thread.
  // Sends the activations asked for since the last call, on `seat`.
  void SendRequests(wl_seat* seat);
  // The panel's surface appeared for a shown window, was touched or clicked, or got the
  // keyboard.
  void OwnSurfaceToFront();
  // The panel hid: its surface went, or shows nothing until a held finger lifts.
  void OwnSurfaceGone();
  bool OwnInFront() const { return own_in_front_; }
  // Forgets the protocol's objects: the driver is ending.
  void Detach();

 private:
  struct Toplevel;
  static const struct zwlr_foreign_toplevel_manager_v1_listener kManagerListener;
  static const struct zwlr_foreign_toplevel_handle_v1_listener kHandleListener;
  static void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                         zwlr_foreign_toplevel_handle_v1* handle);
  static void OnFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);
  static void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title);
  static void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id);
  static void OnState(void* data, zwlr_foreign_toplevel_handle_v1* handle, struct wl_array* state);
  static void OnDone(void* data, zwlr_foreign_toplevel_handle_v1* handle);
  static void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle);

  zwlr_foreign_toplevel_manager_v1* manager_;  // driver thread
  const std::function<void()> wake_;
  std::mutex mutex_;
  // Guarded by mutex_: the toplevels the compositor announced and has not closed, oldest
  // first, each with an id of its own that is never reused.
  std::vector<std::unique_ptr<Toplevel>> toplevels_;
  // Told of each toplevel that closes, under listener_mutex_ (so once it is replaced, the old
  // one is not running).
  std::mutex listener_mutex_;
  std::function<void(NativeWindowId)> gone_listener_;
  NativeWindowId next_id_;
  std::vector<NativeWindowId> activations_;  // asked for, not yet sent
  std::atomic<bool> own_in_front_{false};
};
