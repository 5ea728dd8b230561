/*
 * Turns the requests of Wayland clients into a small model of surfaces, one current layer surface
 * and a seat, and turns the test's calls into events. The constructor listens on a socket and
 * registers the globals; each resource a client then makes carries a pointer to its own state or
 * to the shared Server. Surface requests mostly record what is wanted, and Commit applies it: it
 * releases buffers, answers frames, sends the configure and hands over the keyboard. Destroy
 * handlers take dead resources out of the shared state, whether the client asked for it or
 * disconnected. Input calls flush their events at once, but a client's reply is seen only after a
 * later WaitUntil.
 */
#include "wayland/touch_compositor.h"

#include <linux/input-event-codes.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "wayland/us_keyboard.h"
// The protocol names a parameter "namespace", a keyword of C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace

namespace wayland_test {

namespace {

// The output's mode, and the size a configure falls back to where the client asked for 0.
constexpr int kOutputWidth = 800;
constexpr int kOutputHeight = 480;

// Event times are 32-bit milliseconds from an arbitrary start, so the cut is harmless: the value
// wraps after about 49.7 days. The steady clock keeps them from jumping back when the system time
// is set.
std::uint32_t NowMs() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The cast is unchecked: T must be the type handed to wl_resource_set_implementation for this
// resource. Surfaces carry a Surface, while pointers, keyboards, touches and seats carry the
// Server.
template <class T>
T* DataOf(wl_resource* resource) {
  return static_cast<T*>(wl_resource_get_user_data(resource));
}

// Serves as the destroy or release request of many tables. Destroying the resource runs its
// destroy handler, if it has one, so the cleanup is the same as on a disconnect.
void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// A region: only whether anything was added to it matters here.
struct Region {
  // True at first, because a new region covers nothing: set as the input region as it is, it turns
  // input off.
  bool empty = true;
};

// The entries follow the order of the protocol's requests (destroy, add, subtract), since
// libwayland calls them by position. Subtracting is ignored, so a region once added to stays
// non-empty.
const struct wl_region_interface kRegionImplementation {
  &DestroyResource,
      [](wl_client*, wl_resource* resource, std::int32_t, std::int32_t, std::int32_t width,
         std::int32_t height) {
        // A rectangle without area adds nothing: 0 x 480 leaves the region empty, 800 x 480 does
        // not.
        if (width > 0 && height > 0) DataOf<Region>(resource)->empty = false;
      },
      [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
};

const struct wl_buffer_interface kBufferImplementation { &DestroyResource };

const struct wl_shm_pool_interface kPoolImplementation {
  // create_buffer: the pixels are not looked at.
  [](wl_client* client, wl_resource*, std::uint32_t id, std::int32_t, std::int32_t, std::int32_t,
     std::int32_t, std::uint32_t) {
    // Size, stride and format are ignored; the buffer is needed only as an object that can be
    // attached and released.
    wl_resource* buffer = wl_resource_create(client, &wl_buffer_interface, 1, id);
    wl_resource_set_implementation(buffer, &kBufferImplementation, nullptr, nullptr);
  },
      &DestroyResource, [](wl_client*, wl_resource*, std::int32_t) {},  // resize
};

const struct wl_shm_interface kShmImplementation {
  [](wl_client* client, wl_resource*, std::uint32_t id, std::int32_t fd, std::int32_t) {
    // The received descriptor belongs to this side. The pool is never mapped, so it is closed
    // here; otherwise each pool would leak one.
    close(fd);
    wl_resource* pool = wl_resource_create(client, &wl_shm_pool_interface, 1, id);
    wl_resource_set_implementation(pool, &kPoolImplementation, nullptr, nullptr);
  },
};

}  // namespace

// The state behind all callbacks, kept out of the header so that its users need no libwayland.
// Resources hold plain pointers to it, so it must outlive every client.
struct TouchCompositor::Server {
  // Owned by its wl_surface resource, whose destroy handler deletes it. Requests fill in the
  // pending fields; `shows` and `takes_input` change only in Commit.
  struct Surface {
    Server* server = nullptr;
    wl_resource* resource = nullptr;
    // The buffer attached since the last commit. Null once released, so a commit without a new
    // attach releases nothing.
    wl_resource* pending_buffer = nullptr;
    // Unlike pending_buffer this survives a commit: the picture stays until the client attaches
    // null.
    bool buffer_attached = false;
    bool shows = false;
    // Wayland's default input region is the whole surface, and a null region brings that back.
    bool pending_input_everywhere = true;
    bool pending_input_empty = false;
    bool takes_input = true;
    // Callbacks not yet answered, in the order asked for; they pile up here while frames are held.
    std::vector<wl_resource*> frame_callbacks;
  };
  // Owned by its layer surface resource. `surface` becomes null when the wl_surface goes first, so
  // it has to be checked before use. A width or height of 0 leaves that dimension to the
  // compositor.
  struct LayerSurface {
    Server* server = nullptr;
    wl_resource* resource = nullptr;
    Surface* surface = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Whether the size now asked for has been answered; set_size clears it when the size changes.
    bool configured = false;
    bool acknowledged = false;  // the client acknowledged a configure
  };

  wl_display* display = nullptr;
  // The newest layer surface, or null. The input calls and the queries about a layer surface look
  // at this one alone.
  LayerSurface* layer = nullptr;
  // Never goes down, so a test can tell a replaced layer surface from the first one.
  int layers_made = 0;
  bool configures_held = false;
  bool frames_held = false;

  // The frame callbacks waiting on `surface`: shown now.
  void AnswerFrames(Surface* surface) {
    // A frame callback fires once: it is destroyed after its done event. The list has to be
    // emptied too, or the next round would use the destroyed resources.
    for (wl_resource* callback : surface->frame_callbacks) {
      wl_callback_send_done(callback, NowMs());
      wl_resource_destroy(callback);
    }
    surface->frame_callbacks.clear();
  }
  std::vector<wl_resource*> seats;
  std::vector<wl_resource*> touches;
  std::vector<wl_resource*> pointers;
  // Told to each seat when it is bound, and to all bound seats when the touch screen comes or
  // goes.
  std::uint32_t capabilities =
      WL_SEAT_CAPABILITY_TOUCH | WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER;
  std::string protocol_error;
  std::vector<wl_resource*> keyboards;
  // The surface that keys go to: null until a layer surface first shows, and again once that
  // surface is destroyed.
  wl_resource* keyboard_focus = nullptr;
  std::uint32_t serial = 0;

  // One counter serves all events that carry a serial; the first one is 1.
  std::uint32_t NextSerial() { return ++serial; }

  // The keyboards and touches of the client that owns `surface`.
  std::vector<wl_resource*> OfClient(const std::vector<wl_resource*>& resources,
                                     wl_resource* surface) const {
    // Object ids belong to one client, so an event that names a surface may go only to resources
    // of that surface's client.
    std::vector<wl_resource*> found;
    for (wl_resource* resource : resources) {
      if (wl_resource_get_client(resource) == wl_resource_get_client(surface)) {
        found.push_back(resource);
      }
    }
    return found;
  }

  // Commit calls this each time the layer surface shows; the early return keeps later commits from
  // sending enter again.
  void GiveKeyboard(wl_resource* surface) {
    if (keyboard_focus == surface) return;
    // The enter event must list the keys already held down; here there are none.
    wl_array no_keys;
    wl_array_init(&no_keys);
    for (wl_resource* keyboard : OfClient(keyboards, surface)) {
      wl_keyboard_send_enter(keyboard, NextSerial(), surface, &no_keys);
      // The modifiers follow each enter, as the protocol asks. All zero: no Shift, no lock, first
      // layout.
      wl_keyboard_send_modifiers(keyboard, NextSerial(), 0, 0, 0, 0);
    }
    wl_array_release(&no_keys);
    keyboard_focus = surface;
  }

  // The steps for every surface come first, then those for the layer surface alone. A client's
  // first commit brings no buffer and gets the configure; after acknowledging it, a commit with a
  // buffer makes the surface show.
  void Commit(Surface* surface) {
    // As wlroots: a layer surface shows a picture only after it acknowledged a configure.
    if (layer != nullptr && layer->surface == surface && surface->pending_buffer != nullptr &&
        !layer->acknowledged) {
      // Kept for the test to read, since the posted error is fatal to the client's connection.
      // Nothing of this commit is applied.
      protocol_error = "a buffer committed on a layer surface before its first configure";
      wl_resource_post_error(layer->resource, ZWLR_LAYER_SURFACE_V1_ERROR_INVALID_SURFACE_STATE,
                             "%s", protocol_error.c_str());
      return;
    }
    if (surface->pending_buffer != nullptr) {
      // Shown at once: the buffer is free again.
      wl_buffer_send_release(surface->pending_buffer);
      surface->pending_buffer = nullptr;
    }
    // A null region gives true; an empty region gives false or not-true, so false; a region with
    // an area gives true.
    surface->takes_input = surface->pending_input_everywhere || !surface->pending_input_empty;
    if (!frames_held) AnswerFrames(surface);
    // Other surfaces, such as a mouse cursor's, are done here: they never count as showing and
    // never get the keyboard.
    if (layer == nullptr || layer->surface != surface) return;
    if (!layer->configured) {
      // `configured` stays false, so the first commit after the hold ends gets the configure.
      // Ending the hold sends nothing by itself.
      if (configures_held) return;
      layer->configured = true;
      // A dimension of 0 is filled in from the output: 0 x 56 asked for is configured as 800 x 56.
      zwlr_layer_surface_v1_send_configure(layer->resource, NextSerial(),
                                           layer->width != 0 ? layer->width : kOutputWidth,
                                           layer->height != 0 ? layer->height : kOutputHeight);
      // The commit that draws a configure leaves `shows` as it was, so after a change of size the
      // next commit updates it.
      return;
    }
    // False after a null attach, which is how a client hides its surface.
    surface->shows = surface->buffer_attached;
    if (surface->shows) GiveKeyboard(surface->resource);
  }

  // The tables are members because their callbacks name Server and its structs, which are private
  // to TouchCompositor.
  static const struct wl_surface_interface kSurfaceImplementation;
  static const struct wl_compositor_interface kCompositorImplementation;
  static const struct zwlr_layer_surface_v1_interface kLayerSurfaceImplementation;
  static const struct zwlr_layer_shell_v1_interface kLayerShellImplementation;
  static const struct wl_seat_interface kSeatImplementation;
};

const struct wl_surface_interface TouchCompositor::Server::kSurfaceImplementation {
  &DestroyResource,
      // attach
      [](wl_client*, wl_resource* resource, wl_resource* buffer, std::int32_t, std::int32_t) {
        auto* surface = DataOf<Surface>(resource);
        // Only noted here; the release is sent by Commit. A second attach before the commit
        // replaces the first.
        surface->pending_buffer = buffer;
        surface->buffer_attached = buffer != nullptr;
      },
      [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
      // frame
      [](wl_client* client, wl_resource* resource, std::uint32_t id) {
        wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
        // A wl_callback has no requests, so it needs no table.
        wl_resource_set_implementation(callback, nullptr, nullptr, nullptr);
        DataOf<Surface>(resource)->frame_callbacks.push_back(callback);
      },
      [](wl_client*, wl_resource*, wl_resource*) {},  // set_opaque_region
      // set_input_region
      [](wl_client*, wl_resource* resource, wl_resource* region) {
        auto* surface = DataOf<Surface>(resource);
        // The region is read now and not at the commit, so the client may destroy it right after
        // this request.
        surface->pending_input_everywhere = region == nullptr;
        surface->pending_input_empty = region != nullptr && DataOf<Region>(region)->empty;
      },
      // commit
      [](wl_client*, wl_resource* resource) {
        auto* surface = DataOf<Surface>(resource);
        surface->server->Commit(surface);
      },
      [](wl_client*, wl_resource*, std::int32_t) {},  // set_buffer_transform
      [](wl_client*, wl_resource*, std::int32_t) {},  // set_buffer_scale
      [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
      [](wl_client*, wl_resource*, std::int32_t, std::int32_t) {},  // offset
};

const struct wl_compositor_interface TouchCompositor::Server::kCompositorImplementation {
  // create_surface
  [](wl_client* client, wl_resource* compositor, std::uint32_t id) {
    auto* server = DataOf<Server>(compositor);
    wl_resource* resource =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    // The resource owns the surface from here on; the handler below is the one place that deletes
    // it.
    auto* surface = new Surface;
    surface->server = server;
    surface->resource = resource;
    wl_resource_set_implementation(
        resource, &kSurfaceImplementation, surface, [](wl_resource* gone) {
          auto* surface = DataOf<Surface>(gone);
          Server* server = surface->server;
          // The layer surface can outlive its wl_surface, and would be left with a pointer to
          // freed memory.
          if (server->layer != nullptr && server->layer->surface == surface) {
            server->layer->surface = nullptr;
          }
          // Without this, TypeKey would send to a destroyed surface, and a new one at the same
          // address would seem to have the keyboard already.
          if (server->keyboard_focus == gone) {
            server->keyboard_focus = nullptr;
          }
          for (wl_resource* callback : surface->frame_callbacks) {
            wl_resource_destroy(callback);
          }
          delete surface;
        });
  },
      // create_region
      [](wl_client* client, wl_resource*, std::uint32_t id) {
        wl_resource* resource = wl_resource_create(client, &wl_region_interface, 1, id);
        wl_resource_set_implementation(resource, &kRegionImplementation, new Region,
                                       [](wl_resource* gone) { delete DataOf<Region>(gone); });
      },
};

const struct zwlr_layer_surface_v1_interface TouchCompositor::Server::kLayerSurfaceImplementation {
  // set_size
  [](wl_client*, wl_resource* resource, std::uint32_t width, std::uint32_t height) {
    auto* layer = DataOf<LayerSurface>(resource);
    // A new size is answered with the next commit.
    if (width != layer->width || height != layer->height) layer->configured = false;
    // Stored before the commit, so LayerSurfaceWidth reports it at once. Going from 800 x 56 to
    // 800 x 200 clears `configured`, and the next commit sends 800 x 200; `acknowledged` stays
    // set, so that commit may carry a buffer.
    layer->width = width;
    layer->height = height;
  },
      [](wl_client*, wl_resource*, std::uint32_t) {},  // set_anchor
      [](wl_client*, wl_resource*, std::int32_t) {},   // exclusive
      [](wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {},
      [](wl_client*, wl_resource*, std::uint32_t) {},  // keyboard
      [](wl_client*, wl_resource*, wl_resource*) {},   // get_popup
      // ack_configure
      [](wl_client*, wl_resource* resource, std::uint32_t) {
        // The serial is not compared: any acknowledgement lets Commit accept buffers from then on.
        DataOf<LayerSurface>(resource)->acknowledged = true;
      },
      &DestroyResource, [](wl_client*, wl_resource*, std::uint32_t) {},  // set_layer
};

const struct zwlr_layer_shell_v1_interface TouchCompositor::Server::kLayerShellImplementation {
  // get_layer_surface
  [](wl_client* client, wl_resource* shell, std::uint32_t id, wl_resource* surface, wl_resource*,
     std::uint32_t, const char*) {
    auto* server = DataOf<Server>(shell);
    wl_resource* resource = wl_resource_create(client, &zwlr_layer_surface_v1_interface,
                                               wl_resource_get_version(shell), id);
    auto* layer = new LayerSurface;
    layer->server = server;
    layer->resource = resource;
    layer->surface = DataOf<Surface>(surface);
    // The newest takes the place of an earlier one, even if that still exists.
    server->layer = layer;
    ++server->layers_made;
    wl_resource_set_implementation(resource, &kLayerSurfaceImplementation, layer,
                                   [](wl_resource* gone) {
                                     auto* layer = DataOf<LayerSurface>(gone);
                                     // A client may make a second layer surface before it destroys
                                     // the first; the late end of the first must not clear the
                                     // second.
                                     if (layer->server->layer == layer) {
                                       layer->server->layer = nullptr;
                                     }
                                     delete layer;
                                   });
  },
      &DestroyResource,
};

const struct wl_seat_interface TouchCompositor::Server::kSeatImplementation {
  // get_pointer: a mouse beside the touch screen.
  [](wl_client* client, wl_resource* seat, std::uint32_t id) {
    auto* server = DataOf<Server>(seat);
    wl_resource* pointer =
        wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
    // Cursor changes are ignored; release destroys the resource.
    static const struct wl_pointer_interface kPointer {
      [](wl_client*, wl_resource*, std::uint32_t, wl_resource*, std::int32_t, std::int32_t) {},
          &DestroyResource
    };
    // Takes the pointer off the list, so that the mouse calls never send to a destroyed resource.
    // Keyboards, touches and seats do the same.
    wl_resource_set_implementation(pointer, &kPointer, server, [](wl_resource* gone) {
      std::erase(DataOf<Server>(gone)->pointers, gone);
    });
    server->pointers.push_back(pointer);
  },
      // get_keyboard
      [](wl_client* client, wl_resource* seat, std::uint32_t id) {
        auto* server = DataOf<Server>(seat);
        wl_resource* keyboard =
            wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
        static const struct wl_keyboard_interface kKeyboard { &DestroyResource };
        wl_resource_set_implementation(keyboard, &kKeyboard, server, [](wl_resource* gone) {
          std::erase(DataOf<Server>(gone)->keyboards, gone);
        });
        server->keyboards.push_back(keyboard);
        // Sent before any key event, because the client needs the keymap to read key codes.
        // Without a descriptor the keyboard gets no keymap event.
        const KeymapFile keymap = UsKeymap();
        if (keymap.fd >= 0) {
          wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap.fd,
                                  keymap.size);
          // libwayland queues a duplicate of the descriptor, so this one can be closed before the
          // event is flushed.
          close(keymap.fd);
        }
      },
      // get_touch
      [](wl_client* client, wl_resource* seat, std::uint32_t id) {
        auto* server = DataOf<Server>(seat);
        wl_resource* touch =
            wl_resource_create(client, &wl_touch_interface, wl_resource_get_version(seat), id);
        static const struct wl_touch_interface kTouch { &DestroyResource };
        wl_resource_set_implementation(touch, &kTouch, server, [](wl_resource* gone) {
          std::erase(DataOf<Server>(gone)->touches, gone);
        });
        // ClientHasTouch looks at this list.
        server->touches.push_back(touch);
      },
      &DestroyResource,  // release
};

// When listening fails, error_ is set and no globals are registered, so check ok() before starting
// a client.
TouchCompositor::TouchCompositor(ProtocolVersions versions) : server_(std::make_unique<Server>()) {
  // The process id keeps test processes that run side by side apart. Within one process the path
  // is the same each time, so only one compositor may live at a time.
  folder_ = (std::filesystem::temp_directory_path() /
             ("panel-touch-compositor-" + std::to_string(getpid())))
                .string();
  // A socket file left by an earlier process with the same id would make bind fail.
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  socket_ = folder_ + "/wayland-touch";
  server_->display = wl_display_create();
  wl_display* display = server_->display;
  // wl_display_add_socket would need XDG_RUNTIME_DIR; a descriptor bound here leaves the test's
  // environment alone.
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
  if (listening < 0 ||
      bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 8) != 0 || wl_display_add_socket_fd(display, listening) != 0) {
    // errno is read before close can change it. The descriptor is closed only on failure, since
    // after success the display owns it.
    error_ = "cannot listen at " + socket_ + ": " + std::strerror(errno);
    if (listening >= 0) close(listening);
    return;
  }
  Server* server = server_.get();
  // The callbacks are plain function pointers and cannot capture; the Server reaches them through
  // `data`.
  wl_global_create(
      display, &wl_compositor_interface, 4, server,
      [](wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        wl_resource* resource =
            wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(resource, &Server::kCompositorImplementation, data, nullptr);
      });
  wl_global_create(display, &wl_shm_interface, 1, server,
                   [](wl_client* client, void*, std::uint32_t, std::uint32_t id) {
                     wl_resource* resource = wl_resource_create(client, &wl_shm_interface, 1, id);
                     wl_resource_set_implementation(resource, &kShmImplementation, nullptr,
                                                    nullptr);
                     // The two formats every compositor must support, announced at bind so the
                     // client can choose before making buffers.
                     wl_shm_send_format(resource, WL_SHM_FORMAT_ARGB8888);
                     wl_shm_send_format(resource, WL_SHM_FORMAT_XRGB8888);
                   });
  // The version offered is a ceiling: the client may bind a lower one, and the layer surfaces it
  // makes take over the bound version.
  wl_global_create(display, &zwlr_layer_shell_v1_interface, versions.layer_shell, server,
                   [](wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
                     wl_resource* resource = wl_resource_create(
                         client, &zwlr_layer_shell_v1_interface, static_cast<int>(version), id);
                     wl_resource_set_implementation(resource, &Server::kLayerShellImplementation,
                                                    data, nullptr);
                   });
  wl_global_create(display, &wl_seat_interface, versions.seat, server,
                   [](wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
                     auto* server = static_cast<Server*>(data);
                     wl_resource* resource = wl_resource_create(client, &wl_seat_interface,
                                                                static_cast<int>(version), id);
                     wl_resource_set_implementation(
                         resource, &Server::kSeatImplementation, data,
                         [](wl_resource* gone) { std::erase(DataOf<Server>(gone)->seats, gone); });
                     // Remembered so that later changes of the capabilities reach it. The first
                     // announcement is what tells the client which devices it can ask for.
                     server->seats.push_back(resource);
                     wl_seat_send_capabilities(resource, server->capabilities);
                   });
  wl_global_create(
      display, &wl_output_interface, 2, server,
      [](wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
        wl_resource* resource =
            wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
        wl_resource_set_implementation(resource, nullptr, nullptr, nullptr);
        // The physical size is in millimetres: 800 pixels over 154 mm is about 132 dpi, and 480
        // over 93 mm about 131.
        wl_output_send_geometry(resource, 0, 0, 154, 93, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test",
                                "touch screen", WL_OUTPUT_TRANSFORM_NORMAL);
        // The refresh rate is in thousandths of a hertz: 60000 is 60 Hz.
        wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, kOutputWidth, kOutputHeight, 60000);
        // The done event came with version 2; an older client would not know it.
        if (version >= 2) wl_output_send_done(resource);
      });
}

// Clients go first, because wl_display_destroy leaves them alone. Their destroy handlers still use
// server_, which is freed only after this body.
TouchCompositor::~TouchCompositor() {
  if (server_->display != nullptr) {
    wl_display_destroy_clients(server_->display);
    wl_display_destroy(server_->display);
  }
  std::filesystem::remove_all(folder_);
}

// The condition is checked before the deadline, so a timeout of 0 still checks once, and what the
// last dispatch brought in still counts.
bool TouchCompositor::WaitUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  wl_event_loop* loop = wl_display_get_event_loop(server_->display);
  while (true) {
    // Sends what the previous dispatch queued; the client could otherwise wait for an answer while
    // this side waits for the client.
    wl_display_flush_clients(server_->display);
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Returns early when a client sends something; the 10 ms limit is for conditions that change
    // without any Wayland traffic.
    wl_event_loop_dispatch(loop, 10);
  }
}

bool TouchCompositor::HasLayerSurface() const { return server_->layer != nullptr; }

int TouchCompositor::LayerSurfacesMade() const { return server_->layers_made; }

bool TouchCompositor::LayerSurfaceShows() const {
  return server_->layer != nullptr && server_->layer->surface != nullptr &&
         server_->layer->surface->shows;
}

// Tells the state of the last commit. It is true before the first one too, since a surface takes
// input by default.
bool TouchCompositor::LayerSurfaceTakesInput() const {
  return server_->layer != nullptr && server_->layer->surface != nullptr &&
         server_->layer->surface->takes_input;
}

// Does nothing without a layer surface. Only this event names the surface, so it goes to the
// owning client's touches alone.
void TouchCompositor::TouchDown(int id, double x, double y) {
  if (server_->layer == nullptr || server_->layer->surface == nullptr) return;
  wl_resource* surface = server_->layer->surface->resource;
  for (wl_resource* touch : server_->OfClient(server_->touches, surface)) {
    // Coordinates travel in 1/256 of a pixel: 12.5 is sent as 3200.
    wl_touch_send_down(touch, server_->NextSerial(), NowMs(), surface, id, wl_fixed_from_double(x),
                       wl_fixed_from_double(y));
    wl_touch_send_frame(touch);
  }
  wl_display_flush_clients(server_->display);
}

// The event carries no surface: the client finds it by `id`, so a TouchDown with the same id must
// come first.
void TouchCompositor::TouchMotion(int id, double x, double y) {
  for (wl_resource* touch : server_->touches) {
    wl_touch_send_motion(touch, NowMs(), id, wl_fixed_from_double(x), wl_fixed_from_double(y));
    wl_touch_send_frame(touch);
  }
  wl_display_flush_clients(server_->display);
}

void TouchCompositor::TouchUp(int id) {
  for (wl_resource* touch : server_->touches) {
    wl_touch_send_up(touch, server_->NextSerial(), NowMs(), id);
    wl_touch_send_frame(touch);
  }
  wl_display_flush_clients(server_->display);
}

// Takes no id, because a cancel ends all the client's touch points at once.
void TouchCompositor::TouchCancel() {
  for (wl_resource* touch : server_->touches) wl_touch_send_cancel(touch);
  wl_display_flush_clients(server_->display);
}

// Existing wl_touch resources stay until the client releases them, so ClientHasTouch turns false
// only after WaitUntil has served that request.
void TouchCompositor::UnplugTouchScreen() {
  server_->capabilities &= ~WL_SEAT_CAPABILITY_TOUCH;
  for (wl_resource* seat : server_->seats) wl_seat_send_capabilities(seat, server_->capabilities);
  wl_display_flush_clients(server_->display);
}

void TouchCompositor::PlugInTouchScreen() {
  server_->capabilities |= WL_SEAT_CAPABILITY_TOUCH;
  for (wl_resource* seat : server_->seats) wl_seat_send_capabilities(seat, server_->capabilities);
  wl_display_flush_clients(server_->display);
}

bool TouchCompositor::ClientHasTouch() const { return !server_->touches.empty(); }

// Only tells the client. HasLayerSurface stays true until the client destroys the layer surface.
void TouchCompositor::CloseLayerSurface() {
  if (server_->layer == nullptr) return;
  zwlr_layer_surface_v1_send_closed(server_->layer->resource);
  wl_display_flush_clients(server_->display);
}

void TouchCompositor::HoldConfigures(bool held) { server_->configures_held = held; }

// Letting go answers the layer surface's frames at once, as a client may wait for them before it
// commits again. Frames of other surfaces wait for their next commit.
void TouchCompositor::HoldFrames(bool held) {
  server_->frames_held = held;
  if (!held && server_->layer != nullptr && server_->layer->surface != nullptr) {
    server_->AnswerFrames(server_->layer->surface);
    wl_display_flush_clients(server_->display);
  }
}

// The width asked for, not the one configured: also 0 when the client left it to the compositor.
int TouchCompositor::LayerSurfaceWidth() const {
  return server_->layer != nullptr ? static_cast<int>(server_->layer->width) : 0;
}

const std::string& TouchCompositor::protocol_error() const { return server_->protocol_error; }

// A button event has no position, so the enter before it carries the coordinates.
void TouchCompositor::MousePress(double x, double y) {
  if (server_->layer == nullptr || server_->layer->surface == nullptr) return;
  wl_resource* surface = server_->layer->surface->resource;
  for (wl_resource* pointer : server_->OfClient(server_->pointers, surface)) {
    wl_pointer_send_enter(pointer, server_->NextSerial(), surface, wl_fixed_from_double(x),
                          wl_fixed_from_double(y));
    wl_pointer_send_button(pointer, server_->NextSerial(), NowMs(), BTN_LEFT,
                           WL_POINTER_BUTTON_STATE_PRESSED);
    // The frame event exists from version 5 of the seat on; a test that offers an older seat must
    // not send it.
    if (wl_resource_get_version(pointer) >= WL_POINTER_FRAME_SINCE_VERSION) {
      wl_pointer_send_frame(pointer);
    }
  }
  wl_display_flush_clients(server_->display);
}

// Needs no surface: the release belongs to the one entered in MousePress.
void TouchCompositor::MouseRelease() {
  for (wl_resource* pointer : server_->pointers) {
    wl_pointer_send_button(pointer, server_->NextSerial(), NowMs(), BTN_LEFT,
                           WL_POINTER_BUTTON_STATE_RELEASED);
    if (wl_resource_get_version(pointer) >= WL_POINTER_FRAME_SINCE_VERSION) {
      wl_pointer_send_frame(pointer);
    }
  }
  wl_display_flush_clients(server_->display);
}

// The key is dropped while no surface has the keyboard, so wait for LayerSurfaceShows first.
void TouchCompositor::TypeKey(char key) {
  wl_resource* surface = server_->keyboard_focus;
  if (surface == nullptr) return;
  for (wl_resource* keyboard : server_->OfClient(server_->keyboards, surface)) {
    // The release follows at once, so the client does not start repeating the key.
    for (const auto state : {WL_KEYBOARD_KEY_STATE_PRESSED, WL_KEYBOARD_KEY_STATE_RELEASED}) {
      wl_keyboard_send_key(keyboard, server_->NextSerial(), NowMs(), KeyCodeOf(key), state);
    }
  }
  wl_display_flush_clients(server_->display);
}

}  // namespace wayland_test
