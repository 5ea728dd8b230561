#pragma once
// The desktop the panel shares with other programs through a window manager: their top-level
// windows and the window in front. A screen driver that finds one installs it
// (host::SetDesktop); without it FindWindowW, GetForegroundWindow and SetForegroundWindow stay
// within this process. Called from any thread without the window system's lock held; the
// lookups answer from what the desktop keeps current from its own events, never waiting on
// another process.

#include <cstdint>
#include <functional>

#include "platform/window_query.h"

// A window of the desktop (an X window id); 0 for none.
using NativeWindowId = std::uint32_t;

class Desktop {
 public:
  virtual ~Desktop() = default;
  // A top-level window of another program that the query matches; 0 when there is none.
  virtual NativeWindowId FindOtherWindow(const WindowQuery& query) = 0;
  // The window in front (the one the window manager has made active); 0 for none.
  virtual NativeWindowId ActiveWindow() = 0;
  // Whether `id` is the native window that shows this process's windows.
  virtual bool IsOwnWindow(NativeWindowId id) = 0;
  // Whether the window is still there (its program has not closed it or exited).
  virtual bool Exists(NativeWindowId id) = 0;
  // Asks the window manager to activate another program's window.
  virtual bool Activate(NativeWindowId id) = 0;
  // Makes this process's native window the active one, as soon as it is on screen.
  virtual void ActivateOwnWindow() = 0;
  // Called, on a thread of the desktop's, with each window that goes away. Null to stop: once
  // that returns, the previous listener is not running and is not called again.
  virtual void SetGoneListener(std::function<void(NativeWindowId)> listener) = 0;
};
