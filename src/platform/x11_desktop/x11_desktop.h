#pragma once
// The desktop of an X11 session with an EWMH window manager: other programs' top-level
// windows from _NET_CLIENT_LIST with their _NET_WM_NAME (or WM_NAME) and WM_CLASS, the window
// in front from _NET_ACTIVE_WINDOW (or _NET_CLIENT_LIST_STACKING when no window is active),
// and activation asked of the window manager as a pager asks (so focus-stealing prevention
// lets it through). Lookups are answered from what its watch (a connection and a thread of
// its own) keeps current, so no caller waits on the X server; activation sends a request and
// waits for nothing. Safe from any thread.

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/windowing/desktop.h"
#include "platform/x11_desktop/client_watch.h"

class X11Desktop : public Desktop {
 public:
  // Null, with the reason in *error, when the display cannot be reached or no window manager
  // that follows EWMH runs on it. `display` null: $DISPLAY. `with_classes`: the first lookups
  // by class find the windows there already (for a caller that looks once); otherwise classes
  // are read from the first lookup that asks for one on.
  static std::shared_ptr<X11Desktop> Connect(const char* display, std::string* error,
                                             bool with_classes = false);
  ~X11Desktop() override;
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  NativeWindowId FindOtherWindow(const WindowQuery& query) override;
  NativeWindowId ActiveWindow() override;
  bool IsOwnWindow(NativeWindowId id) override;
  bool Exists(NativeWindowId id) override;
  bool Activate(NativeWindowId id) override;
  void ActivateOwnWindow() override;
  void SetGoneListener(std::function<void(NativeWindowId)> listener) override;

  // The screen driver's side: the native window that shows this process's windows, and when
  // it is mapped or unmapped.
  void SetOwnWindow(NativeWindowId id);
  // Before each map: the window manager must not give the window the focus by itself (a
  // window shown without SetForegroundWindow stays out of the foreground).
  void BeforeOwnWindowMapped();
  void OwnWindowMapped(bool mapped);
  // Takes the window's pixels off the screen (an empty shape) while it stays mapped, or puts
  // them back. A finger held on the window keeps its pointer grab, so the release still
  // reaches this process.
  void SetOwnWindowInvisible(bool invisible);

 private:
  X11Desktop(xcb_connection_t* connection, int screen);
  bool InitAtoms();
  bool HasWindowManager();
  bool RequestActivation(NativeWindowId id);

  // The driver's requests (its thread may wait for the server) and activation (sent, never
  // waited for); the watch reads the desktop on a connection of its own.
  xcb_connection_t* connection_;
  int screen_number_;
  std::unique_ptr<ClientWatch> watch_;
  xcb_ewmh_connection_t ewmh_{};
  bool atoms_ready_ = false;
  std::atomic<NativeWindowId> own_window_{0};
  std::mutex mutex_;
  bool own_mapped_ = false;          // guarded by mutex_
  bool activation_pending_ = false;  // guarded by mutex_
};
