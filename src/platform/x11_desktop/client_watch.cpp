/*
 * Mirrors the window manager's client list into a ClientWindows object over a private X
 * connection. Start selects root notifications, does the first reads on the caller's thread, then
 * hands the connection to a thread running Run. Run drains events into Handle, which rereads just
 * the property that changed, and sleeps in poll on the X socket and an eventfd. Other threads
 * reach it through atomic flags paired with an eventfd write, and through the listener mutex.
 * Windows that vanish are taken out of the mirror first and then reported through Gone.
 */
#include "platform/x11_desktop/client_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/x11_desktop/window_properties.h"

namespace {

struct FreeDeleter {
  // xcb allocates replies with malloc, so they must go back through free, not delete.
  void operator()(void* p) const { std::free(p); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeDeleter>;

// Property changes bring new names and classes; structure notifications bring the destroy, map and
// unmap events that Handle expects.
constexpr std::uint32_t kClientEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

xcb_get_property_cookie_t AskProperty(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t atom, std::uint32_t max_bytes) {
  // The length is counted in 4-byte units: 1024 bytes of name ask for 256 units, and the 4 bytes
  // of the active window for 1.
  return xcb_get_property(connection, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, max_bytes / 4);
}

PropertyReply Answer(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  return PropertyReply(xcb_get_property_reply(connection, cookie, nullptr));
}

// _NET_WM_NAME when the window has one of the right kind, else WM_NAME.
std::optional<std::string> TitleOf(const PropertyValue& net_name, const PropertyValue& wm_name,
                                   xcb_atom_t utf8_string) {
  // The choice rests on type and format alone, so a UTF-8 name too long to be read gives no title
  // instead of falling back to WM_NAME.
  if (net_name.type == utf8_string && net_name.format == 8) return NameOf(net_name, utf8_string);
  return NameOf(wm_name, utf8_string);
}

}  // namespace

std::unique_ptr<ClientWatch> ClientWatch::Start(const char* display, const WatchedAtoms& atoms,
                                                bool with_classes, std::string* error) {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    // xcb_connect returns an object even when it fails, and that object still has to be released.
    xcb_disconnect(connection);
    *error = "cannot open a second connection to the display";
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Steps to the default screen of the display string: screen 1 takes one step. Running out of
  // screens leaves rem at 0, which is tested below.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The message is built before the cleanup calls, since those may change errno.
  if (screens.rem == 0 || wake_fd < 0) {
    *error = screens.rem == 0 ? "the display has no such screen"
                              : std::string("eventfd: ") + std::strerror(errno);
    if (wake_fd >= 0) close(wake_fd);
    xcb_disconnect(connection);
    return nullptr;
  }
  // From here the watch owns the connection and the eventfd, and its destructor releases both.
  std::unique_ptr<ClientWatch> watch(
      new ClientWatch(connection, screens.data->root, atoms, wake_fd));
  // Notifications first, so no change between the reads and the selection is missed.
  const std::uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection, watch->root_, XCB_CW_EVENT_MASK, &root_events);
  watch->classes_wanted_ = with_classes;
  watch->classes_read_ = with_classes;
  // These reads need no locking against Run because the thread does not exist yet. Events that
  // arrive meanwhile stay queued in xcb until Run drains them.
  watch->ReadClientList();
  watch->ReadStacking();
  watch->ReadActive();
  watch->thread_ = std::thread([w = watch.get()] { w->Run(); });
  return watch;
}

ClientWatch::ClientWatch(xcb_connection_t* connection, xcb_window_t root, const WatchedAtoms& atoms,
                         int wake_fd)
    : connection_(connection), root_(root), atoms_(atoms), wake_fd_(wake_fd) {}

ClientWatch::~ClientWatch() {
  // The flag must be up before the shutdown and the eventfd write, so that the thread finds it set
  // whichever of them wakes it. The descriptor and the connection are released only after the
  // join, as the thread uses both until it returns.
  stopping_ = true;
  // Ends a wait for a reply too (a server held by another client's grab answers no one). A
  // send the watch is making meanwhile fails with EPIPE: the program ignores SIGPIPE.
  shutdown(xcb_get_file_descriptor(connection_), SHUT_RDWR);
  const std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof(one));
  if (thread_.joinable()) thread_.join();
  close(wake_fd_);
  xcb_disconnect(connection_);
}

void ClientWatch::WantClasses() {
  // Only the call that flips the flag writes to the eventfd; later lookups by class cost one
  // atomic exchange.
  if (classes_wanted_.exchange(true)) return;
  const std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof(one));
}

void ClientWatch::SetGoneListener(GoneListener listener) {
  // Gone holds this mutex while it calls the listener, so taking it here waits out a running call.
  // A listener must therefore not call this method itself, or it would deadlock.
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

void ClientWatch::Run() {
  for (;;) {
    // Empties xcb's queue before any sleep: waiting for a reply can move events from the socket
    // into that queue, where poll on the descriptor would not see them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      Handle(*event);
      std::free(event);
    }
    // Tested before the connection error, because the destructor's own shutdown also puts the
    // connection into the error state.
    if (stopping_) return;
    if (xcb_connection_has_error(connection_) != 0) {
      // The server has gone: nothing is left to follow. The thread stays until it is told to
      // end, as the desktop's owner may keep the desktop until the process ends.
      while (!stopping_) {
        // Only the eventfd is polled here; a dead socket would report ready at once and make the
        // loop spin.
        pollfd wake{wake_fd_, POLLIN, 0};
        if (poll(&wake, 1, -1) < 0 && errno != EINTR) return;
        std::uint64_t count = 0;
        (void)!read(wake_fd_, &count, sizeof(count));
      }
      return;
    }
    // Compares the request with what was done, so a WantClasses call made at any moment is picked
    // up on the next pass. After the reads the loop starts over, to handle events that were queued
    // while waiting for replies.
    if (classes_wanted_ && !classes_read_) {
      ReadAllClasses();
      continue;
    }
    // Pushes out requests still in xcb's buffer, since nothing else would send them during the
    // sleep.
    xcb_flush(connection_);
    pollfd waits[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 && errno != EINTR) return;
    if ((waits[1].revents & POLLIN) != 0) {
      // Reading resets the eventfd counter to zero; otherwise poll would return immediately from
      // then on. Several writes collapse into one wake-up, which is enough because the flags carry
      // the meaning.
      std::uint64_t count = 0;
      (void)!read(wake_fd_, &count, sizeof(count));
    }
  }
}

void ClientWatch::Handle(const xcb_generic_event_t& event) {
  // The top bit marks events sent by another client with SendEvent; masking it lets them take the
  // same cases as the server's own.
  switch (event.response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
      const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (notify.window == root_) {
        if (notify.atom == atoms_.client_list) ReadClientList();
        if (notify.atom == atoms_.client_list_stacking) ReadStacking();
        if (notify.atom == atoms_.active_window) ReadActive();
      } else if (notify.atom == atoms_.net_wm_name || notify.atom == XCB_ATOM_WM_NAME) {
        ReadTitle(notify.window);
      } else if (notify.atom == XCB_ATOM_WM_CLASS && classes_wanted_) {
        // Changes that come before classes are wanted can be ignored, as ReadAllClasses fetches
        // the current value later.
        ReadClass(notify.window);
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& notify = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      // The list update and the destroy event both announce a closing window, in either order.
      // Whichever comes first removes it, and this test keeps the second from reporting it again.
      if (windows_.Contains(notify.window)) {
        windows_.Remove(notify.window);
        Gone({notify.window});
      }
      break;
    }
    case XCB_MAP_NOTIFY:
      windows_.SetMapped(reinterpret_cast<const xcb_map_notify_event_t&>(event).window, true);
      break;
    case XCB_UNMAP_NOTIFY:
      windows_.SetMapped(reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window, false);
      break;
    default:  // errors of requests about windows that went meanwhile, and what else comes
      break;
  }
}

void ClientWatch::ReadClientList() {
  // The reply lives until the end of this full expression, long enough for WindowsOf to copy the
  // ids out of the bytes it points to.
  WindowsOf(ValueOf(Answer(connection_, AskProperty(connection_, root_, atoms_.client_list,
                                                    kMaxListedWindows * 4))
                        .get()),
            &listed_);
  // A snapshot, so the lock is not held while waiting for the server. It cannot go stale, because
  // this thread is the one that changes the list.
  const std::vector<ClientWindow> known = windows_.Clients();
  // Read once, so that both loops agree on whether a class cookie exists even if WantClasses is
  // called in between.
  const bool with_class = classes_wanted_;
  struct Asked {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t net_name, wm_name, wm_class;
  };
  // Requests for all new windows go out before the first reply is awaited. Ten new windows with
  // classes make 40 queries but need about one round trip, not 40.
  std::vector<Asked> asked;
  for (const xcb_window_t id : listed_) {
    if (std::any_of(known.begin(), known.end(), [&](const ClientWindow& c) { return c.id == id; }))
      continue;
    // Notifications before the reads, so no change between them is missed.
    xcb_change_window_attributes(connection_, id, XCB_CW_EVENT_MASK, &kClientEvents);
    asked.push_back({id, xcb_get_window_attributes(connection_, id),
                     AskProperty(connection_, id, atoms_.net_wm_name, kMaxNameBytes),
                     AskProperty(connection_, id, XCB_ATOM_WM_NAME, kMaxNameBytes),
                     with_class ? AskProperty(connection_, id, XCB_ATOM_WM_CLASS, 2 * kMaxNameBytes)
                                : xcb_get_property_cookie_t{}});
  }
  std::vector<ClientWindow> clients;
  clients.reserve(listed_.size());
  // Rebuilds in the manager's order, which decides the match Find returns first. With 5, 7, 9
  // listed and 3, 5, 9 known, 5 and 9 are carried over, 7 is built from its replies, and 3 ends up
  // in gone.
  for (const xcb_window_t id : listed_) {
    const auto old =
        std::find_if(known.begin(), known.end(), [&](const ClientWindow& c) { return c.id == id; });
    if (old != known.end()) {
      clients.push_back(*old);
      continue;
    }
    // The search cannot fail: each listed id missing from known was pushed by the first loop.
    const Asked& a = *std::find_if(asked.begin(), asked.end(),
                                   [&](const Asked& entry) { return entry.id == id; });
    std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> attributes(
        xcb_get_window_attributes_reply(connection_, a.attributes, nullptr));
    // The names and class are collected even when the attributes failed, so no unclaimed replies
    // pile up in the connection.
    const PropertyReply net_name = Answer(connection_, a.net_name);
    const PropertyReply wm_name = Answer(connection_, a.wm_name);
    const PropertyReply wm_class = with_class ? Answer(connection_, a.wm_class) : nullptr;
    if (attributes == nullptr) continue;  // gone already
    // A window that is mapped under an unmapped parent is "unviewable" and still counts as mapped,
    // in line with what map and unmap events report.
    clients.push_back({id,
                       TitleOf(ValueOf(net_name.get()), ValueOf(wm_name.get()), atoms_.utf8_string),
                       with_class ? ClassOf(ValueOf(wm_class.get())) : std::nullopt,
                       attributes->map_state != XCB_MAP_STATE_UNMAPPED});
  }
  std::vector<xcb_window_t> gone;
  windows_.SetClients(std::move(clients), &gone);
  // Called after SetClients has released its lock, so the listener can look windows up and no
  // longer finds these.
  Gone(gone);
}

void ClientWatch::ReadStacking() {
  WindowsOf(ValueOf(Answer(connection_, AskProperty(connection_, root_, atoms_.client_list_stacking,
                                                    kMaxListedWindows * 4))
                        .get()),
            &listed_);
  windows_.SetStacking(listed_);
}

void ClientWatch::ReadActive() {
  windows_.SetActive(WindowOf(ValueOf(
      Answer(connection_, AskProperty(connection_, root_, atoms_.active_window, 4)).get())));
}

void ClientWatch::ReadTitle(xcb_window_t window) {
  // Events already queued for a window that has left the list are dropped here, without a round
  // trip.
  if (!windows_.Contains(window)) return;
  // Both names are reread whichever one changed, since TitleOf needs the two to choose. Both
  // requests are sent before the first wait.
  const xcb_get_property_cookie_t net_cookie =
      AskProperty(connection_, window, atoms_.net_wm_name, kMaxNameBytes);
  const xcb_get_property_cookie_t wm_cookie =
      AskProperty(connection_, window, XCB_ATOM_WM_NAME, kMaxNameBytes);
  const PropertyReply net_name = Answer(connection_, net_cookie);
  const PropertyReply wm_name = Answer(connection_, wm_cookie);
  windows_.SetTitle(window,
                    TitleOf(ValueOf(net_name.get()), ValueOf(wm_name.get()), atoms_.utf8_string));
}

void ClientWatch::ReadClass(xcb_window_t window) {
  if (!windows_.Contains(window)) return;
  const PropertyReply wm_class =
      Answer(connection_, AskProperty(connection_, window, XCB_ATOM_WM_CLASS, 2 * kMaxNameBytes));
  windows_.SetClass(window, ClassOf(ValueOf(wm_class.get())));
}

void ClientWatch::ReadAllClasses() {
  // Set before the reads and not taken back if some fail, so this full pass runs once. Later
  // changes arrive through Handle, and new clients bring their class in ReadClientList.
  classes_read_ = true;
  const std::vector<ClientWindow> clients = windows_.Clients();
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(clients.size());
  for (const ClientWindow& client : clients) {
    cookies.push_back(AskProperty(connection_, client.id, XCB_ATOM_WM_CLASS, 2 * kMaxNameBytes));
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const PropertyReply wm_class = Answer(connection_, cookies[i]);
    windows_.SetClass(clients[i].id, ClassOf(ValueOf(wm_class.get())));
  }
}

void ClientWatch::Gone(const std::vector<xcb_window_t>& windows) {
  if (windows.empty()) return;
  // Held through the calls; this is what lets SetGoneListener promise that the old listener has
  // finished.
  std::lock_guard lock(listener_mutex_);
  if (!listener_) return;
  for (const xcb_window_t window : windows) listener_(window);
}
