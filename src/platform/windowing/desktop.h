#pragma once
// The desktop the panel shares with other programs through a window manager: their top-level
// windows and the active window. A screen driver that finds one installs it (host::SetDesktop);
// without it FindWindowW, GetForegroundWindow and SetForegroundWindow stay within this process.
// Called from any thread without the window system's lock held.

#include <cstdint>
#include <string>

// A window of the desktop (an X window id); 0 for none.
using NativeWindowId = std::uint32_t;

class Desktop {
 public:
  virtual ~Desktop() = default;
  // A top-level window of another program whose title is exactly `title`, and whose class
  // is `class_name` unless that is null. 0 when there is none.
  virtual NativeWindowId FindOtherWindow(const std::wstring* class_name,
                                         const std::wstring* title) = 0;
  // The window the window manager has made active; 0 for none.
  virtual NativeWindowId ActiveWindow() = 0;
  // Whether `id` is the native window that shows this process's windows.
  virtual bool IsOwnWindow(NativeWindowId id) = 0;
  // Whether the window still exists (its program has not closed it or exited).
  virtual bool Exists(NativeWindowId id) = 0;
  // Asks the window manager to activate another program's window.
  virtual bool Activate(NativeWindowId id) = 0;
  // Makes this process's native window the active one, as soon as it is on screen.
  virtual void ActivateOwnWindow() = 0;
};
