#pragma once
// What the X11 desktop knows of the window manager's clients (the other programs' top-level
// windows): their names, whether they are mapped, the active window and the stacking order.
// Kept current by the desktop's watch on its own thread; read by any thread without waiting on
// the X server.

#include <xcb/xcb.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_query.h"

struct ClientWindow {
  xcb_window_t id = XCB_NONE;
  std::optional<std::string> title;       // none: no readable name
  std::optional<std::string> class_name;  // none: no readable class, or not read yet
  bool mapped = false;
};

class ClientWindows {
 public:
  // The first client in the manager's list, other than `except`, that the query matches.
  xcb_window_t Find(const WindowQuery& query, xcb_window_t except) const;
  // The window in front: the active window, or when the manager names no client active (a
  // program that never takes the keyboard focus is never active), the topmost mapped client
  // in the manager's stacking order. 0 for none.
  xcb_window_t Foreground() const;
  bool Contains(xcb_window_t id) const;

  // The watch's side. Clients that leave the list are appended to *gone.
  void SetClients(std::vector<ClientWindow> clients, std::vector<xcb_window_t>* gone);
  void Remove(xcb_window_t id);
  void SetTitle(xcb_window_t id, std::optional<std::string> title);
  void SetClass(xcb_window_t id, std::optional<std::string> class_name);
  void SetMapped(xcb_window_t id, bool mapped);
  void SetActive(xcb_window_t id);
  void SetStacking(const std::vector<xcb_window_t>& bottom_first);
  // A copy of the clients, for the watch to build the next list from.
  std::vector<ClientWindow> Clients() const;

 private:
  ClientWindow* FindLocked(xcb_window_t id);

  mutable std::mutex mutex_;
  std::vector<ClientWindow> clients_;   // in the manager's list order
  std::vector<xcb_window_t> stacking_;  // bottom first
  xcb_window_t active_ = XCB_NONE;
};
