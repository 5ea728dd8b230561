// `panel-standin`: a plain X11 program that stands in for another program of the car's
// computer (the navigation application "Atlan", the home launcher) in the demo and the desktop
// tests. One window of one colour over the screen, with its title written on it; it ends when
// the window manager closes the window or on SIGTERM. It keeps the window manager's frame: an
// active full-screen window (and openbox takes an undecorated one of the screen's size for
// one) is kept above every other, the panel's topmost one included. With --no-focus it never
// takes the keyboard focus (WM_HINTS input false), as touch-only programs may: the window
// manager then never makes it the active window.

#include <sys/prctl.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Options {
  std::string title;
  std::string class_name = "PanelStandIn";
  std::uint32_t colour = 0x204060;  // 0xRRGGBB
  bool exit_with_parent = false;
  bool no_focus = false;
};

constexpr std::string_view kUsage =
    "Usage: panel-standin --title TITLE [--class CLASS] [--colour RRGGBB] [--exit-with-parent]\n"
    "                     [--no-focus]\n";

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--title" && has_value) {
      options->title = argv[++i];
    } else if (option == "--class" && has_value) {
      options->class_name = argv[++i];
    } else if (option == "--colour" && has_value) {
      char* end = nullptr;
      options->colour = static_cast<std::uint32_t>(std::strtoul(argv[++i], &end, 16));
      if (end == nullptr || *end != '\0') return false;
    } else if (option == "--exit-with-parent") {
      options->exit_with_parent = true;
    } else if (option == "--no-focus") {
      options->no_focus = true;
    } else {
      return false;
    }
  }
  return !options->title.empty();
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  // Started by the panel as its home launcher: ends with the panel.
  if (options.exit_with_parent) prctl(PR_SET_PDEATHSIG, SIGTERM);

  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    std::fputs("panel-standin: cannot open the display\n", stderr);
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  const xcb_screen_t* screen = screens.data;

  // The server fills the window with its background colour; only the title is drawn.
  const xcb_window_t window = xcb_generate_id(connection);
  const std::uint32_t values[] = {options.colour, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                    screen->width_in_pixels, screen->height_in_pixels, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

  xcb_ewmh_connection_t ewmh{};
  xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr);
  const auto title_length = static_cast<std::uint32_t>(options.title.size());
  xcb_icccm_set_wm_name(connection, window, XCB_ATOM_STRING, 8, title_length, options.title.data());
  xcb_ewmh_set_wm_name(&ewmh, window, title_length, options.title.data());
  // WM_CLASS holds the instance name and the class, each ending in a zero byte.
  const std::string wm_class = std::string("panel-standin") + '\0' + options.class_name + '\0';
  xcb_icccm_set_wm_class(connection, window, static_cast<std::uint32_t>(wm_class.size()),
                         wm_class.data());
  // Placed where it asks to be.
  xcb_size_hints_t size_hints{};
  xcb_icccm_size_hints_set_position(&size_hints, 1, 0, 0);
  xcb_icccm_size_hints_set_size(&size_hints, 1, screen->width_in_pixels, screen->height_in_pixels);
  xcb_icccm_set_wm_normal_hints(connection, window, &size_hints);
  if (options.no_focus) {
    xcb_icccm_wm_hints_t hints{};
    xcb_icccm_wm_hints_set_input(&hints, 0);
    xcb_icccm_wm_hints_set_normal(&hints);
    xcb_icccm_set_wm_hints(connection, window, &hints);
  }
  const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
  xcb_atom_t delete_window = Atom(connection, "WM_DELETE_WINDOW");
  xcb_icccm_set_wm_protocols(connection, window, protocols, 1, &delete_window);

  const xcb_font_t font = xcb_generate_id(connection);
  xcb_open_font(connection, font, 5, "fixed");
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  const std::uint32_t gc_values[] = {0xFFFFFF, options.colour, font};
  xcb_create_gc(connection, gc, window, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT,
                gc_values);
  xcb_map_window(connection, window);
  xcb_flush(connection);

  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    const std::uint8_t type = event->response_type & 0x7F;
    bool closed = false;
    if (type == XCB_EXPOSE) {
      const auto length =
          static_cast<std::uint8_t>(std::min<std::size_t>(options.title.size(), 255));
      xcb_image_text_8(connection, length, window, gc, 16, 24, options.title.data());
      xcb_flush(connection);
    } else if (type == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      closed = message->type == protocols && message->data.data32[0] == delete_window;
    }
    std::free(event);
    if (closed) break;
  }
  xcb_ewmh_connection_wipe(&ewmh);
  xcb_disconnect(connection);
  return 0;
}
