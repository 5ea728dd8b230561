// `panel-standin-wayland`: the stand-in for another program of the car's computer (the
// navigation application "Atlan", the home launcher) as a native Wayland program, for the
// demo and the desktop tests on a Wayland compositor. One full-screen window of one colour
// with its title and app id (the class); it ends when the compositor closes the window, when
// the compositor goes, or on SIGTERM.

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "xdg-shell-client-protocol.h"

namespace {

struct Options {
  std::string title;
  std::string class_name = "PanelStandIn";
  std::uint32_t colour = 0x204060;  // 0xRRGGBB
  bool exit_with_parent = false;
};

// main hands data() of this view to fputs, which needs a terminating zero; a view of a whole
// string literal has one, a view of part of a string might not.
constexpr std::string_view kUsage =
    "Usage: panel-standin-wayland --title TITLE [--class CLASS] [--colour RRGGBB] "
    "[--exit-with-parent]\n";
// The size it asks for when the compositor leaves the choice to it: the panel's screen.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 480;

// Options are read left to right, so a repeated one keeps its last value. A value is taken as it
// stands, even one that begins with dashes. False, on which main prints the usage and exits with
// 2, means an unknown option, an option whose value is missing, a colour with characters left
// over, or no title.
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
      // strtoul stops at the first character that is no hex digit: "20406g" leaves end at the g
      // and is refused.
      if (end == nullptr || *end != '\0') return false;
    } else if (option == "--exit-with-parent") {
      options->exit_with_parent = true;
    } else {
      return false;
    }
  }
  return !options->title.empty();
}

// The state that the listeners and main share. Each listener that needs it gets its address as the
// data pointer, so it has to stay in place for as long as events are dispatched.
struct StandIn {
  Options options;
  // The three globals stay null until OnGlobal binds them, which is how main tells what the
  // compositor lacks.
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* window_surface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  int width = kDefaultWidth;    // from the latest configure
  int height = kDefaultHeight;  // from the latest configure
  wl_buffer* buffer = nullptr;
  // The size that buffer was made with, compared with width and height to see whether a new one is
  // needed.
  int buffer_width = 0;
  int buffer_height = 0;
  bool closed = false;
  // A listener cannot return an error, so a failed Paint is noted here and ends the loop in main.
  bool failed = false;
};

// A buffer of the window's size filled with its colour; the compositor keeps showing it.
bool Paint(StandIn* standin) {
  // A configure may change only the window's state, not its size. The attached buffer then still
  // fits, and the caller's commit goes out without a new one.
  if (standin->buffer != nullptr && standin->buffer_width == standin->width &&
      standin->buffer_height == standin->height) {
    return true;
  }
  // Four bytes a pixel: at 800 by 480 a row takes 3200 bytes and the buffer 1536000, which is
  // 384000 pixels to fill.
  const int stride = standin->width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * standin->height;
  const int fd = memfd_create("panel-standin", MFD_CLOEXEC);
  // A new memfd is empty; without the length set first, writing through the mapping would end in
  // SIGBUS.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return false;
  }
  // XRGB8888 ignores the top byte, so a 0xRRGGBB colour is written as it is.
  std::fill_n(static_cast<std::uint32_t*>(memory), size / 4, standin->options.colour);
  // The mapping is shared, so the pixels stay in the memfd after it is gone.
  munmap(memory, size);
  wl_shm_pool* pool = wl_shm_create_pool(standin->shm, fd, static_cast<std::int32_t>(size));
  // The Wayland library sends a duplicate of the descriptor, so this one can be closed before the
  // request is flushed.
  close(fd);
  if (standin->buffer != nullptr) wl_buffer_destroy(standin->buffer);
  standin->buffer = wl_shm_pool_create_buffer(pool, 0, standin->width, standin->height, stride,
                                              WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive by itself.
  wl_shm_pool_destroy(pool);
  standin->buffer_width = standin->width;
  standin->buffer_height = standin->height;
  // Attach and damage are only pending state; they show once kSurfaceListener commits the surface.
  wl_surface_attach(standin->surface, standin->buffer, 0, 0);
  wl_surface_damage_buffer(standin->surface, 0, 0, standin->width, standin->height);
  return true;
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* standin = static_cast<StandIn*>(data);
  const std::string_view offered = interface;
  // Version 4 is the first whose surfaces have damage_buffer, which Paint uses. An older
  // compositor leaves the pointer null, and main gives up.
  if (offered == wl_compositor_interface.name && version >= 4) {
    standin->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (offered == wl_shm_interface.name) {
    standin->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (offered == xdg_wm_base_interface.name) {
    standin->wm_base =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}

// The second entry ignores globals that are withdrawn.
const wl_registry_listener kRegistryListener{&OnGlobal, [](void*, wl_registry*, std::uint32_t) {}};

// A client that leaves pings unanswered may be treated as hung.
const xdg_wm_base_listener kWmBaseListener{
    [](void*, xdg_wm_base* wm_base, std::uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }};

// Ends each configure sequence: kToplevelListener has already stored the size. The acknowledgement
// must come before the commit that answers it.
const xdg_surface_listener kSurfaceListener{
    [](void* data, xdg_surface* window_surface, std::uint32_t serial) {
      auto* standin = static_cast<StandIn*>(data);
      xdg_surface_ack_configure(window_surface, serial);
      if (!Paint(standin)) standin->failed = true;
      wl_surface_commit(standin->surface);
    }};

// The entries follow the order of the protocol's events. The last two belong to later versions
// than the 1 that OnGlobal binds, so they do nothing.
const xdg_toplevel_listener kToplevelListener{
    // configure: 0 leaves the size to us.
    [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
      auto* standin = static_cast<StandIn*>(data);
      standin->width = width > 0 ? width : kDefaultWidth;
      standin->height = height > 0 ? height : kDefaultHeight;
    },
    // close
    [](void* data, xdg_toplevel*) { static_cast<StandIn*>(data)->closed = true; },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},  // configure_bounds
    [](void*, xdg_toplevel*, wl_array*) {},                   // wm_capabilities
};

}  // namespace

int main(int argc, char** argv) {
  StandIn standin;
  if (!Parse(argc, argv, &standin.options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  // Started by the panel as its home launcher: ends with the panel.
  if (standin.options.exit_with_parent) prctl(PR_SET_PDEATHSIG, SIGTERM);

  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fputs("panel-standin-wayland: cannot connect to the Wayland display\n", stderr);
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &standin);
  // Returns once the compositor has announced its globals and OnGlobal has seen them; the check
  // below depends on that.
  wl_display_roundtrip(display);
  if (standin.compositor == nullptr || standin.shm == nullptr || standin.wm_base == nullptr) {
    std::fputs("panel-standin-wayland: the compositor offers no xdg-shell windows\n", stderr);
    return 1;
  }
  xdg_wm_base_add_listener(standin.wm_base, &kWmBaseListener, nullptr);
  standin.surface = wl_compositor_create_surface(standin.compositor);
  standin.window_surface = xdg_wm_base_get_xdg_surface(standin.wm_base, standin.surface);
  xdg_surface_add_listener(standin.window_surface, &kSurfaceListener, &standin);
  standin.toplevel = xdg_surface_get_toplevel(standin.window_surface);
  xdg_toplevel_add_listener(standin.toplevel, &kToplevelListener, &standin);
  xdg_toplevel_set_title(standin.toplevel, standin.options.title.c_str());
  xdg_toplevel_set_app_id(standin.toplevel, standin.options.class_name.c_str());
  // Asked before the first commit, so that the first configure can already carry the screen's
  // size; null leaves the choice of output to the compositor.
  xdg_toplevel_set_fullscreen(standin.toplevel, nullptr);
  // This commit has no buffer: xdg-shell allows none before the first configure, and the commit is
  // what asks for that configure. The first Paint follows from it.
  wl_surface_commit(standin.surface);

  // Dispatch also flushes the queued requests, so none is sent by hand. It returns -1 when the
  // connection is lost, which ends the program with 0, just as a closed window does.
  while (!standin.closed && !standin.failed && wl_display_dispatch(display) >= 0) {
  }
  if (standin.failed) std::fputs("panel-standin-wayland: cannot draw the window\n", stderr);
  wl_display_disconnect(display);
  return standin.failed ? 1 : 0;
}
