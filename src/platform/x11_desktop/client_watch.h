#pragma once
// The X11 desktop's watch over the window manager's clients: a connection and a thread of its
// own that follow the root window's client list, stacking order and active window, and each
// client's name, class (once a class is asked for) and mapping, as their notifications come,
// and keep ClientWindows current. Its thread is the only user of its connection, so it may
// wait on a slow X server or window manager as long as that takes: no other thread waits for
// it.

#include <xcb/xcb.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11_desktop/client_windows.h"

struct WatchedAtoms {
  xcb_atom_t client_list;
  xcb_atom_t client_list_stacking;
  xcb_atom_t active_window;
  xcb_atom_t net_wm_name;
  xcb_atom_t utf8_string;
};

class ClientWatch {
 public:
  using GoneListener = std::function<void(xcb_window_t)>;

  // Reads the clients once on the calling thread, so the first lookups find them (by class
  // too, `with_classes`), then goes on on its own thread. Null, with the reason in *error, when
  // the display cannot be reached.
  static std::unique_ptr<ClientWatch> Start(const char* display, const WatchedAtoms& atoms,
                                            bool with_classes, std::string* error);
  ~ClientWatch();
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

  const ClientWindows& windows() const { return windows_; }
  // From now on the clients' classes are read too; the first call has them read at once.
  void WantClasses();
  // Called on the watch's thread when a client leaves the list or is destroyed. Null to stop;
  // once that returns, the previous listener is not running and is not called again.
  void SetGoneListener(GoneListener listener);

 private:
  ClientWatch(xcb_connection_t* connection, xcb_window_t root, const WatchedAtoms& atoms,
              int wake_fd);
  void Run();
  void Handle(const xcb_generic_event_t& event);
  void ReadClientList();
  void ReadStacking();
  void ReadActive();
  void ReadTitle(xcb_window_t window);
  void ReadClass(xcb_window_t window);
  void ReadAllClasses();
  void Gone(const std::vector<xcb_window_t>& windows);

  xcb_connection_t* connection_;
  const xcb_window_t root_;
  const WatchedAtoms atoms_;
  const int wake_fd_;  // eventfd: WantClasses and the end wake the thread
  ClientWindows windows_;
  std::vector<xcb_window_t> listed_;  // the thread's scratch list; keeps its room
  std::atomic<bool> classes_wanted_{false};
  bool classes_read_ = false;  // the thread's
  std::atomic<bool> stopping_{false};
  std::mutex listener_mutex_;
  GoneListener listener_;  // guarded by listener_mutex_
  std::thread thread_;
};
