#include "platform/x11_desktop/x11_desktop.h"

#include <xcb/shape.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/text_encoding.h"

namespace {

// A window's title: _NET_WM_NAME (UTF-8) when it has one, else WM_NAME.
std::string TitleOf(xcb_connection_t* connection, xcb_ewmh_connection_t* ewmh,
                    xcb_get_property_cookie_t net_name, xcb_get_property_cookie_t wm_name) {
  std::string title;
  bool found = false;
  xcb_ewmh_get_utf8_strings_reply_t utf8{};
  if (xcb_ewmh_get_wm_name_reply(ewmh, net_name, &utf8, nullptr) != 0) {
    title.assign(utf8.strings, utf8.strings_len);
    found = true;
    xcb_ewmh_get_utf8_strings_reply_wipe(&utf8);
  }
  xcb_icccm_get_text_property_reply_t text{};
  if (xcb_icccm_get_wm_name_reply(connection, wm_name, &text, nullptr) != 0) {
    if (!found) title.assign(text.name, text.name_len);
    xcb_icccm_get_text_property_reply_wipe(&text);
  }
  return title;
}

// The class half of WM_CLASS (the instance name comes first).
std::string ClassOf(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
  std::string name;
  xcb_icccm_get_wm_class_reply_t wm_class{};
  if (xcb_icccm_get_wm_class_reply(connection, cookie, &wm_class, nullptr) != 0) {
    name = wm_class.class_name;
    xcb_icccm_get_wm_class_reply_wipe(&wm_class);
  }
  return name;
}

}  // namespace

std::shared_ptr<X11Desktop> X11Desktop::Connect(const char* display, std::string* error) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen);
  const char* name = display != nullptr ? display : std::getenv("DISPLAY");
  const std::string shown_name = name != nullptr ? name : "";
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    *error = "cannot open display \"" + shown_name + "\"";
    return nullptr;
  }
  std::shared_ptr<X11Desktop> desktop(new X11Desktop(connection, screen));
  if (!desktop->InitAtoms()) {
    *error = "cannot read the window manager hints of display \"" + shown_name + "\"";
    return nullptr;
  }
  if (!desktop->HasWindowManager()) {
    *error = "no EWMH window manager runs on display \"" + shown_name + "\"";
    return nullptr;
  }
  return desktop;
}

X11Desktop::X11Desktop(xcb_connection_t* connection, int screen)
    : connection_(connection), screen_number_(screen) {}

X11Desktop::~X11Desktop() {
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

NativeWindowId X11Desktop::FindOtherWindow(const std::wstring* class_name,
                                           const std::wstring* title) {
  xcb_ewmh_get_windows_reply_t clients{};
  if (xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_number_),
                                     &clients, nullptr) == 0) {
    return 0;
  }
  const std::string wanted_title = title != nullptr ? WideToUtf8(*title) : "";
  const std::string wanted_class = class_name != nullptr ? WideToUtf8(*class_name) : "";
  // All questions first, then the answers: one round trip for the whole list.
  struct Asked {
    xcb_window_t window;
    xcb_get_property_cookie_t net_name, wm_name, wm_class;
  };
  std::vector<Asked> asked;
  for (std::uint32_t i = 0; i < clients.windows_len; ++i) {
    const xcb_window_t window = clients.windows[i];
    if (window == own_window_) continue;
    asked.push_back({window, xcb_ewmh_get_wm_name(&ewmh_, window),
                     xcb_icccm_get_wm_name(connection_, window),
                     xcb_icccm_get_wm_class(connection_, window)});
  }
  xcb_ewmh_get_windows_reply_wipe(&clients);
  NativeWindowId found = 0;
  for (const Asked& a : asked) {
    const std::string window_title = TitleOf(connection_, &ewmh_, a.net_name, a.wm_name);
    const std::string window_class = ClassOf(connection_, a.wm_class);
    if (found == 0 && (title == nullptr || window_title == wanted_title) &&
        (class_name == nullptr || window_class == wanted_class)) {
      found = a.window;
    }
  }
  return found;
}

NativeWindowId X11Desktop::ActiveWindow() {
  xcb_window_t active = XCB_NONE;
  if (xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_number_),
                                       &active, nullptr) == 0) {
    return 0;
  }
  return active;
}

bool X11Desktop::IsOwnWindow(NativeWindowId id) { return id != 0 && id == own_window_; }

bool X11Desktop::Exists(NativeWindowId id) {
  xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, id), nullptr);
  const bool exists = reply != nullptr;
  std::free(reply);
  return exists;
}

bool X11Desktop::Activate(NativeWindowId id) {
  if (id == 0 || IsOwnWindow(id)) return false;
  return RequestActivation(id);
}

void X11Desktop::ActivateOwnWindow() {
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
  activation_pending_ = false;
}

void X11Desktop::SetOwnWindowInvisible(bool invisible) {
  if (invisible) {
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
  return xcb_flush(connection_) > 0;
}
