#pragma once
// Keys taken from the whole X display, whichever window has the focus: the demo's keyboard
// plays the factory side while the panel is hidden and another program is in front. Its own
// connection and a thread that waits for the keys.

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

class X11KeyGrab {
 public:
  // Called on the grab's thread with the key's character, as listed to Grab.
  using KeyHandler = std::function<void(char key)>;

  // Takes each of `keys` (lower-case letters and digits), without Ctrl or Alt, for the life
  // of the object. Null, with the reason in *error, when the display cannot be reached or
  // another client holds one of the keys.
  static std::unique_ptr<X11KeyGrab> Grab(const char* display, const std::string& keys,
                                          KeyHandler handler, std::string* error);
  ~X11KeyGrab();
  X11KeyGrab(const X11KeyGrab&) = delete;
  X11KeyGrab& operator=(const X11KeyGrab&) = delete;

 private:
  X11KeyGrab(xcb_connection_t* connection, xcb_window_t root, KeyHandler handler);
  bool GrabKeys(const std::string& keys, std::string* error);
  void Run();

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_window_t wake_window_ = XCB_NONE;  // a message to it ends the thread's wait
  KeyHandler handler_;
  std::map<xcb_keycode_t, char> keys_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
