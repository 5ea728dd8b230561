/*
 * Holds the client list, stacking order and active window behind one mutex, with each public
 * method taking the lock for its whole run. The three pieces are set separately and may disagree
 * for a moment, so the client list decides which windows exist. Lookups hand out ids or copies, so
 * nothing points into the guarded data after the lock is released.
 */
#include "platform/x11_desktop/client_windows.h"

#include <algorithm>

xcb_window_t ClientWindows::Find(const WindowQuery& query, xcb_window_t except) const {
  std::lock_guard lock(mutex_);
  for (const ClientWindow& client : clients_) {
    if (client.id != except && query.Matches(client.title, client.class_name, std::nullopt)) {
      return client.id;
    }
  }
  return XCB_NONE;
}

xcb_window_t ClientWindows::Foreground() const {
  std::lock_guard lock(mutex_);
  // Reads clients_ without locking, so it relies on the lock taken above.
  const auto client_of = [this](xcb_window_t id) {
    return std::find_if(clients_.begin(), clients_.end(),
                        [id](const ClientWindow& c) { return c.id == id; });
  };
  // A manager may go on naming the active window after it has gone, when no other client
  // takes the focus.
  if (active_ != XCB_NONE && client_of(active_) != clients_.end()) return active_;
  // Walks from the top down, as the order is stored bottom first. With 3, 5, 7 stacked and 7
  // unmapped, the answer is 5. Ids that are not in the client list are passed over.
  for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it) {
    const auto client = client_of(*it);
    if (client != clients_.end() && client->mapped) return client->id;
  }
  return XCB_NONE;
}

bool ClientWindows::Contains(xcb_window_t id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(clients_.begin(), clients_.end(),
                     [&](const ClientWindow& c) { return c.id == id; });
}

void ClientWindows::SetClients(std::vector<ClientWindow> clients, std::vector<xcb_window_t>* gone) {
  std::lock_guard lock(mutex_);
  // With 3 and 5 held and 5 and 8 coming in, only 3 is reported. This must run before the move
  // below, which replaces the old list.
  for (const ClientWindow& old : clients_) {
    if (std::none_of(clients.begin(), clients.end(),
                     [&](const ClientWindow& c) { return c.id == old.id; })) {
      gone->push_back(old.id);
    }
  }
  clients_ = std::move(clients);
}

void ClientWindows::Remove(xcb_window_t id) {
  std::lock_guard lock(mutex_);
  // An unknown id changes nothing. The id may linger in stacking_ and active_, which is harmless
  // to Foreground because it checks both against clients_.
  std::erase_if(clients_, [&](const ClientWindow& c) { return c.id == id; });
}

void ClientWindows::SetTitle(xcb_window_t id, std::optional<std::string> title) {
  std::lock_guard lock(mutex_);
  // An update for a window that has already left the list is dropped, not added as a new entry.
  if (ClientWindow* client = FindLocked(id)) client->title = std::move(title);
}

void ClientWindows::SetClass(xcb_window_t id, std::optional<std::string> class_name) {
  std::lock_guard lock(mutex_);
  if (ClientWindow* client = FindLocked(id)) client->class_name = std::move(class_name);
}

void ClientWindows::SetMapped(xcb_window_t id, bool mapped) {
  std::lock_guard lock(mutex_);
  if (ClientWindow* client = FindLocked(id)) client->mapped = mapped;
}

void ClientWindows::SetActive(xcb_window_t id) {
  std::lock_guard lock(mutex_);
  active_ = id;
}

void ClientWindows::SetStacking(const std::vector<xcb_window_t>& bottom_first) {
  std::lock_guard lock(mutex_);
  stacking_ = bottom_first;
}

std::vector<ClientWindow> ClientWindows::Clients() const {
  std::lock_guard lock(mutex_);
  return clients_;
}

// The caller must hold mutex_, and may use the pointer only until it lets go of it.
ClientWindow* ClientWindows::FindLocked(xcb_window_t id) {
  const auto it = std::find_if(clients_.begin(), clients_.end(),
                               [&](const ClientWindow& c) { return c.id == id; });
  return it != clients_.end() ? &*it : nullptr;
}
