#include "platform/screen/wayland/wayland_screen.h"

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/rect_math.h"
#include "platform/screen/wayland/wayland_buffers.h"
#include "platform/screen/wayland/wayland_desktop.h"
#include "platform/screen/wayland/wayland_roundtrip.h"
#include "platform/screen/wayland/wayland_screen_driver.h"
#include "platform/system/message_box_programs.h"
#include "platform/system/unique_fd.h"
#include "viewporter-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
// The protocol names a parameter "namespace", a keyword of C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

// Versions we speak: damage in buffer pixels (compositor 4), keyboard focus on demand (layer
// shell 4), pointer frames (seat 5).
constexpr std::uint32_t kCompositorVersion = 4;
constexpr std::uint32_t kLayerShellVersion = 4;
constexpr std::uint32_t kSeatVersion = 5;
constexpr std::uint32_t kToplevelManagerVersion = 3;

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  const auto bind = [&](const wl_interface* wanted, std::uint32_t most) {
    return wl_registry_bind(registry, name, wanted, std::min(version, most));
  };
  const std::string_view offered = interface;
  if (offered == wl_compositor_interface.name && version >= kCompositorVersion) {
    globals->compositor =
        static_cast<wl_compositor*>(bind(&wl_compositor_interface, kCompositorVersion));
  } else if (offered == wl_shm_interface.name) {
    globals->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (offered == wl_seat_interface.name && globals->seat == nullptr) {
    globals->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, kSeatVersion));
    globals->seat_version = std::min(version, kSeatVersion);
  } else if (offered == zwlr_layer_shell_v1_interface.name) {
    globals->layer_shell =
        static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, kLayerShellVersion));
    globals->layer_shell_version = std::min(version, kLayerShellVersion);
  } else if (offered == wp_viewporter_interface.name) {
    globals->viewporter =
        static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
  } else if (offered == wl_output_interface.name) {
    globals->outputs.Add(registry, name, version);
  } else if (offered == zxdg_output_manager_v1_interface.name && version >= 3) {
    globals->outputs.SetXdgOutputManager(static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 3)));
  } else if (offered == zwlr_foreign_toplevel_manager_v1_interface.name) {
    globals->toplevel_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        bind(&zwlr_foreign_toplevel_manager_v1_interface, kToplevelManagerVersion));
  }
}

// Lets go of everything the compositor offered, before the connection ends.
void DestroyGlobals(Globals& globals) {
  if (globals.compositor != nullptr) wl_compositor_destroy(globals.compositor);
  if (globals.shm != nullptr) wl_shm_destroy(globals.shm);
  if (globals.seat != nullptr) wl_seat_destroy(globals.seat);
  if (globals.layer_shell != nullptr) {
    LetGo(globals.layer_shell, globals.layer_shell_version,
          ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION, &zwlr_layer_shell_v1_destroy);
  }
  if (globals.toplevel_manager != nullptr) {
    zwlr_foreign_toplevel_manager_v1_destroy(globals.toplevel_manager);
  }
  globals.outputs.Clear();
  if (globals.viewporter != nullptr) wp_viewporter_destroy(globals.viewporter);
  if (globals.registry != nullptr) wl_registry_destroy(globals.registry);
}

// The scale and the place the options ask for on the screen the panel shows on: `fit` and
// the middle need its size; without one the panel is unscaled at the top-left corner.
// `pixels` is the scale of the picture itself: in the screen's own pixels where the
// compositor can show a picture at another size than its surface (viewporter), so a screen
// with a desktop scale shows sharp dots instead of stretched ones.
struct Placement {
  ScreenScale scale;   // logical pixels, the surface's size and place
  ScreenScale pixels;  // the buffers' pixels
  POINT origin;
};

Placement PlacementOn(const Globals& globals, const ScreenDriverOptions& options) {
  int width = 0;
  int height = 0;
  const bool known = globals.outputs.PrimarySize(&width, &height);
  double factor = options.scale;
  if (factor <= 0) factor = known ? FittingScale(width, height) : 1;
  ScreenScale scale(factor);
  POINT origin{0, 0};
  if (options.centred && known) {
    origin =
        POINT{std::max(0, (width - scale.width()) / 2), std::max(0, (height - scale.height()) / 2)};
  }
  const int screen_scale = globals.viewporter != nullptr ? globals.outputs.PrimaryScale() : 1;
  ScreenScale pixels(std::min(factor * screen_scale, kLargestScale));
  return {std::move(scale), std::move(pixels), origin};
}

const wl_registry_listener kRegistryListener{&OnGlobal,
                                             [](void* data, wl_registry*, std::uint32_t name) {
                                               static_cast<Globals*>(data)->outputs.Remove(name);
                                             }};

std::string DisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr ? name : "";
}

// The shown window's rectangle, within the screen.
RECT OnScreen(RECT r) {
  r.left = std::clamp<LONG>(r.left, 0, host::kScreenWidth);
  r.top = std::clamp<LONG>(r.top, 0, host::kScreenHeight);
  r.right = std::clamp<LONG>(r.right, r.left, host::kScreenWidth);
  r.bottom = std::clamp<LONG>(r.bottom, r.top, host::kScreenHeight);
  return r;
}

}  // namespace

WaylandScreenDriver::WaylandScreenDriver(const ScreenDriverOptions& options,
                                         const ScreenScale& scale, const ScreenScale& pixel_scale,
                                         POINT origin, wl_display* display,
                                         std::unique_ptr<Globals> globals,
                                         std::unique_ptr<WaylandBuffers> buffers,
                                         std::shared_ptr<const Wake> wake)
    : options_(options),
      scale_(scale),
      pixel_scale_(pixel_scale),
      origin_(origin),
      display_(display),
      globals_(std::move(globals)),
      buffers_(std::move(buffers)),
      wake_(std::move(wake)) {
  buffers_->SetReleasedCallback(
      [](void* context) { static_cast<WaylandScreenDriver*>(context)->Present(); }, this);
  if (globals_->seat != nullptr) wl_seat_add_listener(globals_->seat, &kSeatListener, this);
  empty_region_ = wl_compositor_create_region(globals_->compositor);
  if (globals_->toplevel_manager != nullptr) {
    desktop_ = std::make_shared<WaylandDesktop>(globals_->toplevel_manager,
                                                [wake = wake_] { wake->Signal(); });
  } else {
    std::fprintf(stderr,
                 "panel: the Wayland compositor does not tell about other programs' windows "
                 "(no wlr-foreign-toplevel-management); the navigation program is never in "
                 "front\n");
  }
  // The seat's devices and the programs' windows that are already there (a compositor that
  // stops answering now is found by the loop, as any other).
  RoundtripWithin(display_, nullptr, kStartRoundtripLimit);
  if (desktop_ != nullptr) host::SetDesktop(desktop_);
  if (!options_.message_box_program.empty()) {
    message_boxes_ = std::make_shared<MessageBoxPrograms>(options_.message_box_program);
    host::SetMessageBoxCallback(
        [boxes = message_boxes_](const host::MessageBoxRecord& record) { boxes->Show(record); });
  }
  // Changes are coalesced: one pending refresh covers any number of them.
  host::SetScreenChangedCallback([this, wake = wake_] {
    if (!screen_changed_.exchange(true)) wake->Signal();
  });
  screen_changed_ = true;
  thread_ = std::thread([this] { Run(); });
}

WaylandScreenDriver::~WaylandScreenDriver() {
  host::SetDesktop(nullptr);
  host::SetScreenChangedCallback({});
  if (message_boxes_ != nullptr) {
    host::SetMessageBoxCallback({});
    message_boxes_.reset();  // closes the boxes still up
  }
  stop_ = true;
  wake_->Signal();
  thread_.join();
  DestroySurface();
  if (desktop_ != nullptr) desktop_->Detach();
  if (pointer_ != nullptr)
    LetGo(pointer_, globals_->seat_version, WL_POINTER_RELEASE_SINCE_VERSION, &wl_pointer_release);
  if (touch_ != nullptr)
    LetGo(touch_, globals_->seat_version, WL_TOUCH_RELEASE_SINCE_VERSION, &wl_touch_release);
  if (keyboard_ != nullptr)
    LetGo(keyboard_, globals_->seat_version, WL_KEYBOARD_RELEASE_SINCE_VERSION,
          &wl_keyboard_release);
  buffers_.reset();
  wl_region_destroy(empty_region_);
  globals_->toplevel_manager = nullptr;  // the desktop let go of it
  DestroyGlobals(*globals_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void WaylandScreenDriver::Run() {
  pollfd waits[] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_->fd.get(), POLLIN, 0}};
  while (!stop_) {
    if (wl_display_dispatch_pending(display_) < 0) return LoseDisplay();
    if (globals_->outputs.TakeChanged()) FollowOutputs();
    if (screen_changed_) {
      Refresh();
    } else {
      UpdateKeyboardInteractivity();  // the panel came in front, or went from it
    }
    if (desktop_ != nullptr) desktop_->SendRequests(globals_->seat);
    // Sleeps only with every event handled and every request sent.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) return LoseDisplay();
    }
    errno = 0;
    const bool sent = wl_display_flush(display_) >= 0;
    if (!sent && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return LoseDisplay();
    }
    // A full socket: wait until it takes the rest too.
    waits[0].events = static_cast<short>(POLLIN | (sent ? 0 : POLLOUT));
    const int ready = poll(waits, 2, -1);
    if (ready < 0) {
      const int problem = errno;
      wl_display_cancel_read(display_);
      if (problem == EINTR) continue;
      std::fprintf(stderr, "panel: the Wayland screen cannot wait: %s\n", std::strerror(problem));
      return LoseDisplay();
    }
    if ((waits[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      if (wl_display_read_events(display_) < 0) return LoseDisplay();
    } else {
      wl_display_cancel_read(display_);
    }
    if ((waits[1].revents & POLLIN) != 0) wake_->Take();
  }
}

void WaylandScreenDriver::LoseDisplay() {
  {
    std::lock_guard lock(mutex_);
    lost_display_ = "lost the Wayland display \"" + DisplayName() + "\"";
  }
  host::RequestQuit();
}

void WaylandScreenDriver::FollowOutputs() {
  Placement placement = PlacementOn(*globals_, options_);
  if (placement.scale.factor() != scale_.factor() ||
      placement.pixels.factor() != pixel_scale_.factor()) {
    std::string error;
    std::unique_ptr<WaylandBuffers> buffers =
        WaylandBuffers::Create(globals_->shm, placement.pixels, &error);
    if (buffers == nullptr) {
      std::fprintf(stderr, "panel: %s; the panel keeps its scale\n", error.c_str());
    } else {
      // A new size: a new surface, drawn whole from the screen at the new scale.
      ReleaseHeldPress();
      DestroySurface();
      scale_ = std::move(placement.scale);
      pixel_scale_ = std::move(placement.pixels);
      buffers_ = std::move(buffers);
      buffers_->SetReleasedCallback(
          [](void* context) { static_cast<WaylandScreenDriver*>(context)->Present(); }, this);
    }
  }
  const POINT origin = placement.origin;
  if (origin.x != origin_.x || origin.y != origin_.y) {
    origin_ = origin;
    if (layer_.surface != nullptr) Place();
  }
  // A surface whose screen went shows nowhere (sway keeps it even so): it goes, and a shown
  // panel whose surface went, or which the compositor closed, comes back on the screen there
  // is now.
  if (layer_.surface != nullptr && layer_.output_name != 0 &&
      !globals_->outputs.Has(layer_.output_name)) {
    ReleaseHeldPress();
    DestroySurface();
  }
  if (layer_.surface == nullptr) screen_changed_ = true;
}

void WaylandScreenDriver::Refresh() {
  if (screen_changed_.exchange(false)) {
    const RECT area = host::TakeScreenDamage();
    if (!IsEmptyRect(area)) {
      host::ComposeScreen(screen_.data(), area);
      buffers_->AddDamage(area);
      unshown_damage_ = UnionOf(unshown_damage_, area);
    }
    FollowShownWindow();
  }
  UpdateKeyboardInteractivity();
  Present();
}

void WaylandScreenDriver::FollowShownWindow() {
  if (!host::GetShownWindow(&shown_)) {
    // A held finger keeps the surface, so its lift still reaches the window it pressed.
    // (A surface the compositor never configured shows nothing and was never pressed.)
    if (layer_.configured && (pointer_held_ || touch_held_)) {
      SetEmpty(true);
      if (desktop_ != nullptr) desktop_->OwnSurfaceGone();
    } else {
      DestroySurface();
    }
    return;
  }
  const RECT rect = OnScreen(shown_.rect);
  if (layer_.surface == nullptr) {
    CreateSurface(rect);
    return;
  }
  if (layer_.empty) SetEmpty(false);
  if (!SameRect(rect, layer_.shown_rect)) {
    layer_.shown_rect = rect;
    Place();
  }
}

void WaylandScreenDriver::CreateSurface(const RECT& rect) {
  layer_ = LayerSurface{};
  layer_.shown_rect = rect;
  layer_.input_rect = rect;
  layer_.committed_rect = rect;
  layer_.surface = wl_compositor_create_surface(globals_->compositor);
  // On the screen it was measured on, not the compositor's choice of one.
  layer_.output_name = globals_->outputs.primary_name();
  layer_.layer_surface = zwlr_layer_shell_v1_get_layer_surface(
      globals_->layer_shell, layer_.surface, globals_->outputs.primary(),
      ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "panel");
  zwlr_layer_surface_v1_add_listener(layer_.layer_surface, &kLayerSurfaceListener, this);
  if (globals_->viewporter != nullptr) {
    layer_.viewport = wp_viewporter_get_viewport(globals_->viewporter, layer_.surface);
  }
  zwlr_layer_surface_v1_set_anchor(
      layer_.layer_surface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  // Placed at the screen's corner whatever other layers reserve.
  zwlr_layer_surface_v1_set_exclusive_zone(layer_.layer_surface, -1);
  if (desktop_ != nullptr) desktop_->OwnSurfaceToFront();
  Place();
  UpdateKeyboardInteractivity();
  // Without a buffer: the compositor answers with the first configure.
  wl_surface_commit(layer_.surface);
}

void WaylandScreenDriver::DestroySurface() {
  if (layer_.surface == nullptr) return;
  if (layer_.frame != nullptr) wl_callback_destroy(layer_.frame);
  if (layer_.viewport != nullptr) wp_viewport_destroy(layer_.viewport);
  zwlr_layer_surface_v1_destroy(layer_.layer_surface);
  wl_surface_destroy(layer_.surface);
  layer_ = LayerSurface{};
  if (desktop_ != nullptr) desktop_->OwnSurfaceGone();
}

void WaylandScreenDriver::ReleaseHeldPress() {
  if (!touch_held_ && !pointer_held_) return;
  const POINT point =
      touch_held_ ? ScreenPointOf(touch_x_, touch_y_) : ScreenPointOf(pointer_x_, pointer_y_);
  touch_held_ = false;
  pointer_held_ = false;
  host::InjectTouch(point.x, point.y, false);
  screen_changed_ = true;  // a surface kept only for the lift can go
}

void WaylandScreenDriver::Place() {
  const RECT scaled = scale_.WindowRectOf(layer_.shown_rect);
  const int width = std::max<LONG>(scaled.right - scaled.left, 1);
  const int height = std::max<LONG>(scaled.bottom - scaled.top, 1);
  zwlr_layer_surface_v1_set_size(layer_.layer_surface, static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height));
  zwlr_layer_surface_v1_set_margin(layer_.layer_surface, origin_.y + scaled.top, 0, 0,
                                   origin_.x + scaled.left);
  // The picture, in the screen's own pixels, fills the surface's logical size.
  if (layer_.viewport != nullptr) wp_viewport_set_destination(layer_.viewport, width, height);
  layer_.placement_changed = true;
}

void WaylandScreenDriver::SetEmpty(bool empty) {
  if (layer_.empty == empty) return;
  layer_.empty = empty;
  if (empty) {
    wl_surface_set_input_region(layer_.surface, empty_region_);
    wl_surface_attach(layer_.surface, buffers_->transparent(), 0, 0);
    wl_surface_damage_buffer(layer_.surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(layer_.surface);
  } else {
    wl_surface_set_input_region(layer_.surface, nullptr);  // the whole surface
    layer_.placement_changed = true;
  }
}

void WaylandScreenDriver::UpdateKeyboardInteractivity() {
  if (layer_.layer_surface == nullptr) return;
  // With a keyboard on the seat, the surface holds it while the panel is in front (a surface
  // that lets it go on demand gets it taken back at once by sway 1.10 and labwc); when another
  // program is activated, the panel lets the keyboard go with the front. Without a keyboard
  // nothing is held, so the compositor activates whatever the person taps.
  const bool exclusive = desktop_ != nullptr && keyboard_ != nullptr && desktop_->OwnInFront();
  const int wanted = exclusive ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                     : globals_->layer_shell_version >= 4
                         ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                         : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
  if (wanted == layer_.keyboard_interactivity) return;
  layer_.keyboard_interactivity = wanted;
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer_.layer_surface,
                                                   static_cast<std::uint32_t>(wanted));
  if (layer_.configured) wl_surface_commit(layer_.surface);
}

void WaylandScreenDriver::Present() {
  if (layer_.surface == nullptr || !layer_.configured || layer_.frame != nullptr || layer_.empty)
    return;
  const RECT shown = IntersectionOf(unshown_damage_, layer_.shown_rect);
  if (!layer_.placement_changed && IsEmptyRect(shown)) return;  // no shown pixel changed
  wl_buffer* buffer = buffers_->Draw(screen_.data(), layer_.shown_rect);
  if (buffer == nullptr) return;  // the compositor releases one soon, and this comes again
  wl_surface_attach(layer_.surface, buffer, 0, 0);
  if (layer_.placement_changed) {
    wl_surface_damage_buffer(layer_.surface, 0, 0, INT32_MAX, INT32_MAX);
  } else {
    const RECT surface = pixel_scale_.WindowRectOf(layer_.shown_rect);
    const RECT changed = pixel_scale_.WindowRectOf(shown);
    wl_surface_damage_buffer(layer_.surface, changed.left - surface.left, changed.top - surface.top,
                             changed.right - changed.left, changed.bottom - changed.top);
  }
  layer_.frame = wl_surface_frame(layer_.surface);
  wl_callback_add_listener(layer_.frame, &kFrameListener, this);
  wl_surface_commit(layer_.surface);
  unshown_damage_ = RECT{};
  layer_.placement_changed = false;
  layer_.committed_rect = layer_.shown_rect;
}

const wl_callback_listener WaylandScreenDriver::kFrameListener{
    [](void* data, wl_callback* callback, std::uint32_t) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      wl_callback_destroy(callback);
      screen->layer_.frame = nullptr;
      // The compositor shows what was committed: touches come in its geometry from now on.
      screen->layer_.input_rect = screen->layer_.committed_rect;
      screen->Present();
    }};

const zwlr_layer_surface_v1_listener WaylandScreenDriver::kLayerSurfaceListener{
    // configure
    [](void* data, zwlr_layer_surface_v1* layer_surface, std::uint32_t serial, std::uint32_t,
       std::uint32_t) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      zwlr_layer_surface_v1_ack_configure(layer_surface, serial);
      if (!screen->layer_.configured) {
        screen->layer_.configured = true;
        screen->layer_.placement_changed = true;
      }
      if (screen->layer_.placement_changed && !screen->layer_.empty) {
        screen->Present();
      } else {
        wl_surface_commit(screen->layer_.surface);  // the acknowledgement takes effect
      }
    },
    // closed: the compositor took the surface away (its output went). A press on it gets no
    // lift from it any more; a new surface comes with the next change of the panel's windows.
    [](void* data, zwlr_layer_surface_v1*) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      screen->ReleaseHeldPress();
      screen->DestroySurface();
    },
};

namespace {

// The compositor's globals and the outputs there are now, or null with the reason in *error
// (and nothing kept). The registry stays, for the outputs that come and go later.
wl_display* Connect(Globals* globals, std::string* error) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    *error = "cannot connect to the Wayland display \"" + DisplayName() + "\"";
    return nullptr;
  }
  // The outputs start on a queue of their own, so asking for their sizes dispatches nothing
  // else: the other globals' first events (the toplevels that exist) wait for their listeners.
  wl_event_queue* output_queue = wl_display_create_queue(display);
  globals->outputs.SetQueue(output_queue);
  globals->registry = wl_display_get_registry(display);
  wl_registry_add_listener(globals->registry, &kRegistryListener, globals);
  const bool answered = RoundtripWithin(display, nullptr, kStartRoundtripLimit) &&
                        RoundtripWithin(display, output_queue, kStartRoundtripLimit);
  globals->outputs.SetQueue(nullptr);
  wl_event_queue_destroy(output_queue);
  if (!answered) {
    *error = "the Wayland display \"" + DisplayName() + "\" does not answer";
    DestroyGlobals(*globals);
    wl_display_disconnect(display);
    return nullptr;
  }
  return display;
}

}  // namespace

std::unique_ptr<ScreenDriver> CreateWaylandScreen(const ScreenDriverOptions& options,
                                                  std::string* error) {
  auto globals = std::make_unique<Globals>();
  wl_display* display = Connect(globals.get(), error);
  if (display == nullptr) return nullptr;
  const auto fail = [&](std::string reason) -> std::unique_ptr<ScreenDriver> {
    *error = std::move(reason);
    DestroyGlobals(*globals);
    wl_display_disconnect(display);
    return nullptr;
  };
  if (globals->layer_shell == nullptr) {
    return fail("the Wayland compositor offers no layer shell (zwlr_layer_shell_v1)");
  }
  if (globals->compositor == nullptr || globals->shm == nullptr) {
    return fail("the Wayland compositor offers no shared-memory surfaces");
  }
  auto wake = std::make_shared<Wake>();
  if (!wake->fd.valid()) return fail(std::string("no eventfd: ") + std::strerror(errno));
  Placement placement = PlacementOn(*globals, options);
  std::unique_ptr<WaylandBuffers> buffers =
      WaylandBuffers::Create(globals->shm, placement.pixels, error);
  if (buffers == nullptr) return fail(*error);
  globals->outputs.TakeChanged();  // measured just now
  return std::make_unique<WaylandScreenDriver>(options, placement.scale, placement.pixels,
                                               placement.origin, display, std::move(globals),
                                               std::move(buffers), std::move(wake));
}

namespace {

// The probe: one connection, its globals found within the start's time limits; with a query,
// the toplevels that exist too, as the driver's desktop would know them after one more round
// trip.
WaylandDisplayLook Probe(const WindowQuery* navigation) {
  WaylandDisplayLook look;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return look;
  Globals globals;
  std::string error;
  wl_display* display = Connect(&globals, &error);
  if (display == nullptr) {
    look.display = WaylandDisplay::kSilent;
    return look;
  }
  look.display = globals.layer_shell != nullptr ? WaylandDisplay::kWithLayerShell
                                                : WaylandDisplay::kNoLayerShell;
  look.foreign_toplevels = globals.toplevel_manager != nullptr;
  if (navigation != nullptr && globals.toplevel_manager != nullptr) {
    // The desktop takes the manager over and lets go of it before the connection ends.
    WaylandDesktop desktop(std::exchange(globals.toplevel_manager, nullptr), [] {});
    look.navigation_open = RoundtripWithin(display, nullptr, kStartRoundtripLimit) &&
                           desktop.FindOtherWindow(*navigation) != 0;
  }
  DestroyGlobals(globals);
  wl_display_disconnect(display);
  return look;
}

}  // namespace

WaylandDisplay ProbeWaylandDisplay() { return Probe(nullptr).display; }

WaylandDisplayLook LookAtWaylandDisplay(const WindowQuery& navigation) {
  return Probe(&navigation);
}
