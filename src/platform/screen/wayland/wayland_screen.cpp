#include "platform/screen/wayland/wayland_screen.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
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
#include <vector>

#include "platform/host.h"
#include "platform/rect_math.h"
#include "platform/screen/wayland/wayland_buffers.h"
#include "platform/screen/wayland/wayland_desktop.h"
#include "platform/screen/wayland/wayland_keyboard.h"
#include "platform/system/message_box_programs.h"
#include "platform/system/unique_fd.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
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

// What the compositor offers, from one look at its globals.
struct Globals {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  zwlr_layer_shell_v1* layer_shell = nullptr;
  std::uint32_t layer_shell_version = 0;
  zwlr_foreign_toplevel_manager_v1* toplevel_manager = nullptr;
};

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
  } else if (offered == zwlr_layer_shell_v1_interface.name) {
    globals->layer_shell = static_cast<zwlr_layer_shell_v1*>(
        bind(&zwlr_layer_shell_v1_interface, kLayerShellVersion));
    globals->layer_shell_version = std::min(version, kLayerShellVersion);
  } else if (offered == zwlr_foreign_toplevel_manager_v1_interface.name) {
    globals->toplevel_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        bind(&zwlr_foreign_toplevel_manager_v1_interface, kToplevelManagerVersion));
  }
}

const wl_registry_listener kRegistryListener{&OnGlobal,
                                             [](void*, wl_registry*, std::uint32_t) {}};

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

// Wakes the driver's thread; shared with callbacks that may outlive the driver.
struct Wake {
  UniqueFd fd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  void Signal() const {
    const std::uint64_t one = 1;
    // EAGAIN: the counter is full, so a wake-up is pending anyway.
    if (write(fd.get(), &one, sizeof one) != sizeof one && errno != EAGAIN) {
      std::fprintf(stderr, "panel: cannot wake the Wayland screen: %s\n", std::strerror(errno));
    }
  }
  void Take() const {
    std::uint64_t count = 0;
    if (read(fd.get(), &count, sizeof count) != sizeof count && errno != EAGAIN) {
      std::fprintf(stderr, "panel: cannot read the Wayland screen's wake-up: %s\n",
                   std::strerror(errno));
    }
  }
};

class WaylandScreen : public ScreenDriver {
 public:
  WaylandScreen(const ScreenDriverOptions& options, wl_display* display, const Globals& globals,
                std::unique_ptr<WaylandBuffers> buffers, std::shared_ptr<const Wake> wake);
  ~WaylandScreen() override;
  WaylandScreen(const WaylandScreen&) = delete;
  WaylandScreen& operator=(const WaylandScreen&) = delete;

  bool shows_among_programs() const override { return true; }
  void SetKeyHook(KeyHook hook) override {
    std::lock_guard lock(mutex_);
    key_hook_ = std::move(hook);
  }
  std::string lost_display() const override {
    std::lock_guard lock(mutex_);
    return lost_display_;
  }

 private:
  void Run();
  void LoseDisplay();

  // The surface follows the process's shown window.
  void Refresh();
  void FollowShownWindow();
  void CreateSurface();
  void DestroySurface();
  void Place();
  // Keeps the surface under a held finger, showing nothing and taking no input, until the
  // lift; or puts its pixels and input back.
  void SetEmpty(bool empty);
  void UpdateKeyboardInteractivity();
  // Shows what changed, when the compositor is ready for a frame.
  void Present();

  void Touch(double x, double y, bool down);
  void TouchMove(double x, double y);
  void Key(std::uint32_t key);

  static const wl_seat_listener kSeatListener;
  static const wl_pointer_listener kPointerListener;
  static const wl_touch_listener kTouchListener;
  static const wl_keyboard_listener kKeyboardListener;
  static const zwlr_layer_surface_v1_listener kLayerSurfaceListener;
  static const wl_callback_listener kFrameListener;

  const ScreenDriverOptions options_;
  const int scale_;
  wl_display* display_;
  Globals globals_;
  std::unique_ptr<WaylandBuffers> buffers_;
  std::shared_ptr<const Wake> wake_;
  std::shared_ptr<WaylandDesktop> desktop_;  // null without foreign-toplevel management
  std::shared_ptr<MessageBoxPrograms> message_boxes_;
  std::atomic<bool> screen_changed_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;

  mutable std::mutex mutex_;
  KeyHook key_hook_;          // guarded by mutex_
  std::string lost_display_;  // guarded by mutex_

  // The driver's thread only, from here on.
  std::vector<std::uint32_t> screen_ =
      std::vector<std::uint32_t>(host::kScreenWidth * host::kScreenHeight);
  host::ShownWindow shown_{};  // kept, so following allocates nothing
  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_surface_ = nullptr;
  wl_region* empty_region_ = nullptr;
  RECT shown_rect_{};        // the screen part the surface shows
  bool configured_ = false;  // the compositor sent its first configure
  bool placement_changed_ = false;
  bool empty_ = false;
  int keyboard_interactivity_ = -1;  // as last set on the surface; -1: not yet
  wl_callback* frame_ = nullptr;  // a frame is on its way to the screen
  RECT unshown_damage_{};         // changed since the last frame, screen pixels
  wl_pointer* pointer_ = nullptr;
  wl_touch* touch_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  WaylandKeyboard keymap_;
  bool pointer_on_surface_ = false;
  double pointer_x_ = 0;
  double pointer_y_ = 0;
  bool pointer_held_ = false;
  bool touch_held_ = false;
  std::int32_t touch_id_ = 0;
  double touch_x_ = 0;
  double touch_y_ = 0;
};

WaylandScreen::WaylandScreen(const ScreenDriverOptions& options, wl_display* display,
                             const Globals& globals, std::unique_ptr<WaylandBuffers> buffers,
                             std::shared_ptr<const Wake> wake)
    : options_(options),
      scale_(std::max(1, options.scale)),
      display_(display),
      globals_(globals),
      buffers_(std::move(buffers)),
      wake_(std::move(wake)) {
  buffers_->SetReleasedCallback(
      [](void* context) { static_cast<WaylandScreen*>(context)->Present(); }, this);
  if (globals_.seat != nullptr) wl_seat_add_listener(globals_.seat, &kSeatListener, this);
  empty_region_ = wl_compositor_create_region(globals_.compositor);
  if (globals_.toplevel_manager != nullptr) {
    desktop_ = std::make_shared<WaylandDesktop>(globals_.toplevel_manager,
                                                [wake = wake_] { wake->Signal(); });
  } else {
    std::fprintf(stderr,
                 "panel: the Wayland compositor does not tell about other programs' windows "
                 "(no wlr-foreign-toplevel-management); the navigation program is never in "
                 "front\n");
  }
  // The seat's devices and the programs' windows that are already there.
  wl_display_roundtrip(display_);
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

WaylandScreen::~WaylandScreen() {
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
  if (pointer_ != nullptr) wl_pointer_release(pointer_);
  if (touch_ != nullptr) wl_touch_release(touch_);
  if (keyboard_ != nullptr) wl_keyboard_release(keyboard_);
  buffers_.reset();
  wl_region_destroy(empty_region_);
  if (globals_.seat != nullptr) wl_seat_destroy(globals_.seat);
  zwlr_layer_shell_v1_destroy(globals_.layer_shell);
  wl_shm_destroy(globals_.shm);
  wl_compositor_destroy(globals_.compositor);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void WaylandScreen::Run() {
  pollfd waits[] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_->fd.get(), POLLIN, 0}};
  while (!stop_) {
    if (wl_display_dispatch_pending(display_) < 0) return LoseDisplay();
    if (screen_changed_ || (desktop_ != nullptr && desktop_->OwnActivationWanted())) Refresh();
    if (desktop_ != nullptr) desktop_->SendRequests(globals_.seat);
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

void WaylandScreen::LoseDisplay() {
  {
    std::lock_guard lock(mutex_);
    lost_display_ = "lost the Wayland display \"" + DisplayName() + "\"";
  }
  host::RequestQuit();
}

void WaylandScreen::Refresh() {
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

void WaylandScreen::FollowShownWindow() {
  if (!host::GetShownWindow(&shown_)) {
    // A held finger keeps the surface, so its lift still reaches the window it pressed.
    if (surface_ != nullptr && (pointer_held_ || touch_held_)) {
      SetEmpty(true);
    } else {
      DestroySurface();
    }
    return;
  }
  const RECT rect = OnScreen(shown_.rect);
  if (surface_ == nullptr) {
    shown_rect_ = rect;
    CreateSurface();
    return;
  }
  if (empty_) SetEmpty(false);
  if (!SameRect(rect, shown_rect_)) {
    shown_rect_ = rect;
    Place();
  }
}

void WaylandScreen::CreateSurface() {
  surface_ = wl_compositor_create_surface(globals_.compositor);
  layer_surface_ = zwlr_layer_shell_v1_get_layer_surface(
      globals_.layer_shell, surface_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "panel");
  zwlr_layer_surface_v1_add_listener(layer_surface_, &kLayerSurfaceListener, this);
  zwlr_layer_surface_v1_set_anchor(
      layer_surface_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
  // Placed at the screen's corner whatever other layers reserve.
  zwlr_layer_surface_v1_set_exclusive_zone(layer_surface_, -1);
  configured_ = false;
  empty_ = false;
  keyboard_interactivity_ = -1;
  Place();
  UpdateKeyboardInteractivity();
  // Without a buffer: the compositor answers with the first configure.
  wl_surface_commit(surface_);
}

void WaylandScreen::DestroySurface() {
  if (surface_ == nullptr) return;
  if (frame_ != nullptr) wl_callback_destroy(frame_);
  frame_ = nullptr;
  zwlr_layer_surface_v1_destroy(layer_surface_);
  wl_surface_destroy(surface_);
  layer_surface_ = nullptr;
  surface_ = nullptr;
  configured_ = false;
  pointer_on_surface_ = false;
  if (desktop_ != nullptr) desktop_->OwnSurfaceGone();
}

void WaylandScreen::Place() {
  const int width = std::max<LONG>(shown_rect_.right - shown_rect_.left, 1) * scale_;
  const int height = std::max<LONG>(shown_rect_.bottom - shown_rect_.top, 1) * scale_;
  zwlr_layer_surface_v1_set_size(layer_surface_, static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height));
  zwlr_layer_surface_v1_set_margin(layer_surface_, shown_rect_.top * scale_, 0, 0,
                                   shown_rect_.left * scale_);
  placement_changed_ = true;
}

void WaylandScreen::SetEmpty(bool empty) {
  if (empty_ == empty) return;
  empty_ = empty;
  if (empty) {
    wl_surface_set_input_region(surface_, empty_region_);
    wl_surface_attach(surface_, buffers_->transparent(), 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface_);
  } else {
    wl_surface_set_input_region(surface_, nullptr);  // the whole surface
    placement_changed_ = true;
  }
}

void WaylandScreen::UpdateKeyboardInteractivity() {
  if (layer_surface_ == nullptr) return;
  // The surface takes the keyboard when the panel is made the foreground; after that it keeps
  // it on demand, so the person can give it to another program again.
  const bool exclusive = desktop_ != nullptr && desktop_->OwnActivationWanted();
  const int wanted = exclusive ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                     : globals_.layer_shell_version >= 4
                         ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                         : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
  if (wanted == keyboard_interactivity_) return;
  keyboard_interactivity_ = wanted;
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer_surface_,
                                                   static_cast<std::uint32_t>(wanted));
  if (configured_) wl_surface_commit(surface_);
}

void WaylandScreen::Present() {
  if (surface_ == nullptr || !configured_ || frame_ != nullptr || empty_) return;
  const RECT shown = IntersectionOf(unshown_damage_, shown_rect_);
  if (!placement_changed_ && IsEmptyRect(shown)) return;  // no shown pixel changed
  wl_buffer* buffer = buffers_->Draw(screen_.data(), shown_rect_);
  if (buffer == nullptr) return;  // the compositor releases one soon, and this comes again
  wl_surface_attach(surface_, buffer, 0, 0);
  if (placement_changed_) {
    wl_surface_damage_buffer(surface_, 0, 0, INT32_MAX, INT32_MAX);
  } else {
    wl_surface_damage_buffer(surface_, (shown.left - shown_rect_.left) * scale_,
                             (shown.top - shown_rect_.top) * scale_,
                             (shown.right - shown.left) * scale_,
                             (shown.bottom - shown.top) * scale_);
  }
  frame_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_, &kFrameListener, this);
  wl_surface_commit(surface_);
  unshown_damage_ = RECT{};
  placement_changed_ = false;
}

const wl_callback_listener WaylandScreen::kFrameListener{
    [](void* data, wl_callback* callback, std::uint32_t) {
      auto* screen = static_cast<WaylandScreen*>(data);
      wl_callback_destroy(callback);
      screen->frame_ = nullptr;
      screen->Present();
    }};

const zwlr_layer_surface_v1_listener WaylandScreen::kLayerSurfaceListener{
    // configure
    [](void* data, zwlr_layer_surface_v1* layer_surface, std::uint32_t serial, std::uint32_t,
       std::uint32_t) {
      auto* screen = static_cast<WaylandScreen*>(data);
      zwlr_layer_surface_v1_ack_configure(layer_surface, serial);
      if (!screen->configured_) {
        screen->configured_ = true;
        screen->placement_changed_ = true;
      }
      if (screen->placement_changed_ && !screen->empty_) {
        screen->Present();
      } else {
        wl_surface_commit(screen->surface_);  // the acknowledgement takes effect
      }
    },
    // closed: the compositor took the surface away (its output went); a new one comes with
    // the next change of the panel's windows.
    [](void* data, zwlr_layer_surface_v1*) { static_cast<WaylandScreen*>(data)->DestroySurface(); },
};

void WaylandScreen::Touch(double x, double y, bool down) {
  const int screen_x = shown_rect_.left + static_cast<int>(x / scale_);
  const int screen_y = shown_rect_.top + static_cast<int>(y / scale_);
  host::InjectTouch(screen_x, screen_y, down);
  // The lift has been delivered; a surface kept only for it can go now.
  if (!down && empty_ && !pointer_held_ && !touch_held_) {
    screen_changed_ = true;
    Refresh();
  }
}

void WaylandScreen::TouchMove(double x, double y) {
  host::InjectTouchMove(shown_rect_.left + static_cast<int>(x / scale_),
                        shown_rect_.top + static_cast<int>(y / scale_));
}

void WaylandScreen::Key(std::uint32_t key) {
  const WaylandKeyboard::Key pressed = keymap_.Press(key);
  if (pressed.hook_key != 0) {
    KeyHook hook;
    {
      std::lock_guard lock(mutex_);
      hook = key_hook_;
    }
    if (hook && hook(pressed.hook_key, pressed.ctrl)) return;
  }
  if (pressed.virtual_key != 0) host::InjectKey(pressed.virtual_key, pressed.ctrl);
}

const wl_seat_listener WaylandScreen::kSeatListener{
    // capabilities
    [](void* data, wl_seat* seat, std::uint32_t capabilities) {
      auto* screen = static_cast<WaylandScreen*>(data);
      const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
      const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
      const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
      if (pointer && screen->pointer_ == nullptr) {
        screen->pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(screen->pointer_, &kPointerListener, screen);
      } else if (!pointer && screen->pointer_ != nullptr) {
        wl_pointer_release(screen->pointer_);
        screen->pointer_ = nullptr;
      }
      if (touch && screen->touch_ == nullptr) {
        screen->touch_ = wl_seat_get_touch(seat);
        wl_touch_add_listener(screen->touch_, &kTouchListener, screen);
      } else if (!touch && screen->touch_ != nullptr) {
        wl_touch_release(screen->touch_);
        screen->touch_ = nullptr;
      }
      if (keyboard && screen->keyboard_ == nullptr) {
        screen->keyboard_ = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(screen->keyboard_, &kKeyboardListener, screen);
      } else if (!keyboard && screen->keyboard_ != nullptr) {
        wl_keyboard_release(screen->keyboard_);
        screen->keyboard_ = nullptr;
      }
    },
    [](void*, wl_seat*, const char*) {},  // name
};

const wl_pointer_listener WaylandScreen::kPointerListener{
    // enter
    [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
      auto* screen = static_cast<WaylandScreen*>(data);
      screen->pointer_on_surface_ = surface != nullptr && surface == screen->surface_;
      screen->pointer_x_ = wl_fixed_to_double(x);
      screen->pointer_y_ = wl_fixed_to_double(y);
    },
    // leave: a press that leaves without its lift ends there, at the window that took it.
    [](void* data, wl_pointer*, std::uint32_t, wl_surface*) {
      auto* screen = static_cast<WaylandScreen*>(data);
      screen->pointer_on_surface_ = false;
      if (screen->pointer_held_) {
        screen->pointer_held_ = false;
        screen->Touch(screen->pointer_x_, screen->pointer_y_, false);
      }
    },
    // motion
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
      auto* screen = static_cast<WaylandScreen*>(data);
      screen->pointer_x_ = wl_fixed_to_double(x);
      screen->pointer_y_ = wl_fixed_to_double(y);
      if (screen->pointer_held_) screen->TouchMove(screen->pointer_x_, screen->pointer_y_);
    },
    // button
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
       std::uint32_t state) {
      auto* screen = static_cast<WaylandScreen*>(data);
      if (button != BTN_LEFT || !screen->pointer_on_surface_) return;
      const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
      if (down == screen->pointer_held_) return;
      screen->pointer_held_ = down;
      screen->Touch(screen->pointer_x_, screen->pointer_y_, down);
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},  // axis
    [](void*, wl_pointer*) {},                                            // frame
    [](void*, wl_pointer*, std::uint32_t) {},                             // axis_source
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},              // axis_stop
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},               // axis_discrete
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},               // axis_value120
};

const wl_touch_listener WaylandScreen::kTouchListener{
    // down: the first finger is the touch; others are not the panel's.
    [](void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface, std::int32_t id,
       wl_fixed_t x, wl_fixed_t y) {
      auto* screen = static_cast<WaylandScreen*>(data);
      if (screen->touch_held_ || surface == nullptr || surface != screen->surface_) return;
      screen->touch_held_ = true;
      screen->touch_id_ = id;
      screen->touch_x_ = wl_fixed_to_double(x);
      screen->touch_y_ = wl_fixed_to_double(y);
      screen->Touch(screen->touch_x_, screen->touch_y_, true);
    },
    // up
    [](void* data, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t id) {
      auto* screen = static_cast<WaylandScreen*>(data);
      if (!screen->touch_held_ || id != screen->touch_id_) return;
      screen->touch_held_ = false;
      screen->Touch(screen->touch_x_, screen->touch_y_, false);
    },
    // motion
    [](void* data, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
      auto* screen = static_cast<WaylandScreen*>(data);
      if (!screen->touch_held_ || id != screen->touch_id_) return;
      screen->touch_x_ = wl_fixed_to_double(x);
      screen->touch_y_ = wl_fixed_to_double(y);
      screen->TouchMove(screen->touch_x_, screen->touch_y_);
    },
    [](void*, wl_touch*) {},  // frame
    // cancel: the compositor took the touch; it ends where it was.
    [](void* data, wl_touch*) {
      auto* screen = static_cast<WaylandScreen*>(data);
      if (!screen->touch_held_) return;
      screen->touch_held_ = false;
      screen->Touch(screen->touch_x_, screen->touch_y_, false);
    },
    [](void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {},  // shape
    [](void*, wl_touch*, std::int32_t, wl_fixed_t) {},              // orientation
};

const wl_keyboard_listener WaylandScreen::kKeyboardListener{
    // keymap
    [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
      auto* screen = static_cast<WaylandScreen*>(data);
      if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !screen->keymap_.SetKeymap(fd, size)) {
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) close(fd);
        std::fprintf(stderr, "panel: cannot read the Wayland keyboard map; keys are ignored\n");
      }
    },
    // enter
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
      auto* screen = static_cast<WaylandScreen*>(data);
      if (screen->desktop_ == nullptr || surface == nullptr || surface != screen->surface_) return;
      const bool was_wanted = screen->desktop_->OwnActivationWanted();
      screen->desktop_->SetOwnKeyboardFocus(true);
      if (was_wanted) screen->UpdateKeyboardInteractivity();
    },
    // leave
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
      auto* screen = static_cast<WaylandScreen*>(data);
      if (screen->desktop_ != nullptr) screen->desktop_->SetOwnKeyboardFocus(false);
    },
    // key
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
       std::uint32_t state) {
      if (state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<WaylandScreen*>(data)->Key(key);
    },
    // modifiers
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
       std::uint32_t locked, std::uint32_t group) {
      static_cast<WaylandScreen*>(data)->keymap_.SetModifiers(depressed, latched, locked, group);
    },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},  // repeat_info
};

// The compositor's globals, or null with the reason in *error.
wl_display* Connect(Globals* globals, std::string* error) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    *error = "cannot connect to the Wayland display \"" + DisplayName() + "\"";
    return nullptr;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, globals);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  if (!answered) {
    *error = "the Wayland display \"" + DisplayName() + "\" does not answer";
    wl_display_disconnect(display);
    return nullptr;
  }
  return display;
}

void DestroyGlobals(const Globals& globals) {
  if (globals.compositor != nullptr) wl_compositor_destroy(globals.compositor);
  if (globals.shm != nullptr) wl_shm_destroy(globals.shm);
  if (globals.seat != nullptr) wl_seat_destroy(globals.seat);
  if (globals.layer_shell != nullptr) zwlr_layer_shell_v1_destroy(globals.layer_shell);
  if (globals.toplevel_manager != nullptr) {
    zwlr_foreign_toplevel_manager_v1_destroy(globals.toplevel_manager);
  }
}

}  // namespace

std::unique_ptr<ScreenDriver> CreateWaylandScreen(const ScreenDriverOptions& options,
                                                  std::string* error) {
  Globals globals;
  wl_display* display = Connect(&globals, error);
  if (display == nullptr) return nullptr;
  const auto fail = [&](std::string reason) -> std::unique_ptr<ScreenDriver> {
    *error = std::move(reason);
    DestroyGlobals(globals);
    wl_display_disconnect(display);
    return nullptr;
  };
  if (globals.layer_shell == nullptr) {
    return fail("the Wayland compositor offers no layer shell (zwlr_layer_shell_v1)");
  }
  if (globals.compositor == nullptr || globals.shm == nullptr) {
    return fail("the Wayland compositor offers no shared-memory surfaces");
  }
  auto wake = std::make_shared<Wake>();
  if (!wake->fd.valid()) return fail(std::string("no eventfd: ") + std::strerror(errno));
  std::unique_ptr<WaylandBuffers> buffers =
      WaylandBuffers::Create(globals.shm, std::max(1, options.scale), error);
  if (buffers == nullptr) return fail(*error);
  return std::make_unique<WaylandScreen>(options, display, globals, std::move(buffers),
                                         std::move(wake));
}

bool WaylandOffersLayerShell() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  Globals globals;
  std::string error;
  wl_display* display = Connect(&globals, &error);
  if (display == nullptr) return false;
  const bool offered = globals.layer_shell != nullptr;
  DestroyGlobals(globals);
  wl_display_disconnect(display);
  return offered;
}
