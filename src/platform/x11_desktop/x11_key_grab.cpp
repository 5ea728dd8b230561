/*
 * Takes a set of keys from the whole X display and passes each press to a handler on a separate
 * thread. Grab takes the keys before it starts that thread, so keys_ is filled first and only read
 * afterwards. The destructor wakes and joins the thread before it closes the connection.
 */
#include "platform/x11_desktop/x11_key_grab.h"

#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

// Lock (Caps Lock) and Mod2 (Num Lock) must not stop a key from being taken, so each key is
// grabbed with every combination of them, and of Shift.
constexpr std::uint16_t kIgnoredModifiers[] = {
    0,
    XCB_MOD_MASK_LOCK,
    XCB_MOD_MASK_2,
    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2,
};

}  // namespace

std::unique_ptr<X11KeyGrab> X11KeyGrab::Grab(const char* display, const std::string& keys,
                                             KeyHandler handler, std::string* error) {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    // xcb_connect returns a connection object even when it fails, and that object has to be
    // released too.
    xcb_disconnect(connection);
    *error = "cannot open the display";
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  std::unique_ptr<X11KeyGrab> grab(
      new X11KeyGrab(connection, screens.data->root, std::move(handler)));
  // On failure the destructor finds no thread to join, and its disconnect releases the grabs
  // already made.
  if (!grab->GrabKeys(keys, error)) return nullptr;
  grab->thread_ = std::thread([raw = grab.get()] { raw->Run(); });
  return grab;
}

X11KeyGrab::X11KeyGrab(xcb_connection_t* connection, xcb_window_t root, KeyHandler handler)
    : connection_(connection), root_(root), handler_(std::move(handler)) {}

X11KeyGrab::~X11KeyGrab() {
  if (thread_.joinable()) {
    stop_ = true;
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = wake_window_;
    wake.type = XCB_ATOM_NONE;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is this connection. That ends xcb_wait_for_event, and Run then sees stop_, so
    // stop_ must be set first.
    xcb_send_event(connection_, 0, wake_window_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&wake));
    xcb_flush(connection_);
    thread_.join();
  }
  xcb_disconnect(connection_);
}

bool X11KeyGrab::GrabKeys(const std::string& keys, std::string* error) {
  wake_window_ = xcb_generate_id(connection_);
  xcb_create_window(connection_, 0, wake_window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
  if (symbols == nullptr) {
    *error = "cannot read the keyboard map";
    return false;
  }
  bool ok = true;
  for (const char key : keys) {
    // Latin-1 letters and digits are their own key symbols.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, static_cast<xcb_keysym_t>(key));
    // One symbol can sit on several keycodes, so the list is walked to its closing 0. A character
    // that no key produces gives null and is skipped without an error.
    for (xcb_keycode_t* code = codes; code != nullptr && *code != XCB_NO_SYMBOL; ++code) {
      keys_[*code] = key;
      for (const std::uint16_t modifiers : kIgnoredModifiers) {
        for (const std::uint16_t shift : {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_SHIFT}}) {
          xcb_generic_error_t* failed = xcb_request_check(
              connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers | shift, *code,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
          if (failed != nullptr) ok = false;
          std::free(failed);
        }
      }
    }
    std::free(codes);
  }
  xcb_key_symbols_free(symbols);
  if (!ok) *error = "another program holds one of the keys";
  return ok;
}

void X11KeyGrab::Run() {
  while (!stop_) {
    xcb_generic_event_t* event = xcb_wait_for_event(connection_);
    if (event == nullptr) return;  // the connection is gone
    // The top bit marks events made by SendEvent: the wake message, type 33, arrives as 161. It
    // matches no key press, so the loop frees it and tests stop_ again.
    if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
      const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
      const auto it = keys_.find(press->detail);
      if (it != keys_.end()) handler_(it->second);
    }
    std::free(event);
  }
}
