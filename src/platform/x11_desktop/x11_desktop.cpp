/*
 * Answers window lookups from the watch's mirror and sends activation and own-window requests over
 * a second connection. Connect builds it in steps, each relying on the one before: connection,
 * EWMH atoms, window manager check, then the watch. The mutex ties the mapped state to a pending
 * activation, so a request made before the window is mapped goes out once it is. Reading,
 * activation and the driver's calls thus do not hold each other up through a shared connection to
 * the watch.
 */
#include "platform/x11_desktop/x11_desktop.h"

#include <xcb/shape.h>

#include <cstdlib>

std::shared_ptr<X11Desktop> X11Desktop::Connect(const char* display, std::string* error,
                                                bool with_classes) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen);
  // Used for the error messages only; xcb_connect resolves a null display by itself.
  const char* name = display != nullptr ? display : std::getenv("DISPLAY");
  const std::string shown_name = name != nullptr ? name : "";
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    *error = "cannot open display \"" + shown_name + "\"";
    return nullptr;
  }
  // From here the object owns the connection, so the early returns below release it through the
  // destructor.
  std::shared_ptr<X11Desktop> desktop(new X11Desktop(connection, screen));
  if (!desktop->InitAtoms()) {
    *error = "cannot read the window manager hints of display \"" + shown_name + "\"";
    return nullptr;
  }
  if (!desktop->HasWindowManager()) {
    *error = "no EWMH window manager runs on display \"" + shown_name + "\"";
    return nullptr;
  }
  // Atoms belong to the server, not to a connection, so the ids interned here are equally valid on
  // the watch's own connection.
  const xcb_ewmh_connection_t& ewmh = desktop->ewmh_;
  desktop->watch_ =
      ClientWatch::Start(display,
                         {ewmh._NET_CLIENT_LIST, ewmh._NET_CLIENT_LIST_STACKING,
                          ewmh._NET_ACTIVE_WINDOW, ewmh._NET_WM_NAME, ewmh.UTF8_STRING},
                         with_classes, error);
  if (desktop->watch_ == nullptr) return nullptr;
  return desktop;
}

X11Desktop::X11Desktop(xcb_connection_t* connection, int screen)
    : connection_(connection), screen_number_(screen) {}

X11Desktop::~X11Desktop() {
  // The EWMH data is wiped only if its setup succeeded, and before the connection it refers to is
  // closed.
  if (atoms_ready_) xcb_ewmh_connection_wipe(&ewmh_);
  xcb_disconnect(connection_);
}

bool X11Desktop::InitAtoms() {
  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
  atoms_ready_ = xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr) != 0;
  return atoms_ready_;
}

bool X11Desktop::HasWindowManager() {
  // EWMH: the manager names a child window of its own on the root, which names itself too.
  xcb_window_t check = XCB_NONE;
  // The property on the root can outlast the manager that set it. Asking the named window to name
  // itself exposes that: the second query fails, or returns a different id.
  if (xcb_ewmh_get_supporting_wm_check_reply(
          &ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, ewmh_.screens[screen_number_]->root),
          &check, nullptr) == 0) {
    return false;
  }
  xcb_window_t self = XCB_NONE;
  return xcb_ewmh_get_supporting_wm_check_reply(
             &ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, check), &self, nullptr) != 0 &&
         self == check;
}

NativeWindowId X11Desktop::FindOtherWindow(const WindowQuery& query) {
  // This does not wait for the classes, so the first lookup by class may run before they are read,
  // unless Connect was told to read them.
  if (query.class_name) watch_->WantClasses();
  return watch_->windows().Find(query, own_window_);
}

NativeWindowId X11Desktop::ActiveWindow() { return watch_->windows().Foreground(); }

// own_window_ is 0 until the driver sets it, so without the first test the id for "no window"
// would pass as our own.
bool X11Desktop::IsOwnWindow(NativeWindowId id) { return id != 0 && id == own_window_; }

bool X11Desktop::Exists(NativeWindowId id) { return watch_->windows().Contains(id); }

void X11Desktop::SetGoneListener(std::function<void(NativeWindowId)> listener) {
  watch_->SetGoneListener(std::move(listener));
}

bool X11Desktop::Activate(NativeWindowId id) {
  // Our own window is refused here because its activation has to respect the mapped state, which
  // ActivateOwnWindow does.
  if (id == 0 || IsOwnWindow(id)) return false;
  return RequestActivation(id);
}

void X11Desktop::ActivateOwnWindow() {
  // Test and store happen under one lock; otherwise OwnWindowMapped could run in between and the
  // pending request would be left unsent.
  std::lock_guard lock(mutex_);
  if (own_mapped_) {
    RequestActivation(own_window_);
  } else {
    activation_pending_ = true;  // sent once the driver has mapped the window
  }
}

void X11Desktop::SetOwnWindow(NativeWindowId id) { own_window_ = id; }

void X11Desktop::BeforeOwnWindowMapped() {
  // Checked, so the property is in place before the driver's own connection maps the window.
  xcb_generic_error_t* error =
      xcb_request_check(connection_, xcb_ewmh_set_wm_user_time_checked(&ewmh_, own_window_, 0));
  std::free(error);
}

void X11Desktop::OwnWindowMapped(bool mapped) {
  std::lock_guard lock(mutex_);
  own_mapped_ = mapped;
  if (mapped && activation_pending_) RequestActivation(own_window_);
  // Cleared on unmapping too, so a request still waiting then does not take effect at some later
  // map.
  activation_pending_ = false;
}

void X11Desktop::SetOwnWindowInvisible(bool invisible) {
  if (invisible) {
    // Zero rectangles make an empty bounding shape. The mask of NONE in the other branch removes
    // the shape and restores the full window.
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_UNSORTED, own_window_, 0, 0, 0, nullptr);
  } else {
    xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, own_window_, 0, 0,
                   XCB_NONE);
  }
  // A round trip: the shape is in place before the driver's connection goes on.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool X11Desktop::RequestActivation(NativeWindowId id) {
  xcb_ewmh_request_change_active_window(
      &ewmh_, screen_number_, id, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME, XCB_NONE);
  // True means the request was written out, not that the manager has acted on it; any change shows
  // up later through the watch.
  return xcb_flush(connection_) > 0;
}
