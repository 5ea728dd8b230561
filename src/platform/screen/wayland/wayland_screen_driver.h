#pragma once
// The Wayland screen driver's object, shared by its files: wayland_screen.cpp (connection,
// loop, surface, pixels) and wayland_input.cpp (seat, touches, pointer, keys). Everything
// below the constructor runs on the driver's own thread.

#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/screen/screen_driver.h"
#include "platform/screen/screen_scale.h"
#include "platform/screen/wayland/wayland_keyboard.h"
#include "platform/screen/wayland/wayland_outputs.h"
#include "platform/system/unique_fd.h"
#include "platform/win_types.h"

class MessageBoxPrograms;
class WaylandBuffers;
class WaylandDesktop;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zwlr_layer_surface_v1_listener;
struct wp_viewport;
struct wp_viewporter;

// What the compositor offers: its globals, found at start, and its outputs, kept current from
// the registry while the driver runs.
struct Globals {
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  std::uint32_t seat_version = 0;
  zwlr_layer_shell_v1* layer_shell = nullptr;
  std::uint32_t layer_shell_version = 0;
  zwlr_foreign_toplevel_manager_v1* toplevel_manager = nullptr;
  wp_viewporter* viewporter = nullptr;  // null: pictures are the surface's size
  WaylandOutputs outputs;
};

// The panel's layer surface and what holds for it alone: made when the panel shows, dropped
// as a whole when it hides or the compositor closes it.
struct LayerSurface {
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer_surface = nullptr;
  wp_viewport* viewport = nullptr;
  std::uint32_t output_name = 0;  // the output it was made on (0: the compositor's choice)
  RECT shown_rect{};              // the screen part the surface shows
  // The screen part of the picture the compositor shows (its frame came back), where touches
  // on the surface land, and of the picture last committed, which it shows next.
  RECT input_rect{};
  RECT committed_rect{};
  bool configured = false;  // the compositor sent its first configure
  bool placement_changed = false;
  bool empty = false;
  int keyboard_interactivity = -1;  // as last set on the surface; -1: not yet
  wl_callback* frame = nullptr;     // a frame is on its way to the screen
  bool pointer_on = false;          // the pointer is over the surface
};

// Lets go of a protocol object: with its destructor request where the object was bound at a
// version that has it (`since`), else on our side only, as an older compositor expects.
template <class Object>
void LetGo(Object* object, std::uint32_t bound_version, std::uint32_t since,
           void (*request)(Object*)) {
  if (bound_version >= since) {
    request(object);
  } else {
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(object));
  }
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

class WaylandScreenDriver : public ScreenDriver {
 public:
  WaylandScreenDriver(const ScreenDriverOptions& options, const ScreenScale& scale,
                      const ScreenScale& pixel_scale, POINT origin, wl_display* display,
                      std::unique_ptr<Globals> globals, std::unique_ptr<WaylandBuffers> buffers,
                      std::shared_ptr<const Wake> wake);
  ~WaylandScreenDriver() override;
  WaylandScreenDriver(const WaylandScreenDriver&) = delete;
  WaylandScreenDriver& operator=(const WaylandScreenDriver&) = delete;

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

  // The scale and the place follow the screen the panel shows on (`fit`, the middle), and a
  // surface the compositor closed when its screen went comes back with a screen.
  void FollowOutputs();

  // The surface follows the process's shown window.
  void Refresh();
  void FollowShownWindow();
  void CreateSurface(const RECT& rect);
  void DestroySurface();
  // Ends a press held by a finger or the pointer where it was: its lift will not come.
  void ReleaseHeldPress();
  void Place();
  // Keeps the surface under a held finger, showing nothing and taking no input, until the
  // lift; or puts its pixels and input back.
  void SetEmpty(bool empty);
  void UpdateKeyboardInteractivity();
  // Shows what changed, when the compositor is ready for a frame.
  void Present();

  // The screen pixel under surface pixel (x, y).
  POINT ScreenPointOf(double x, double y) const;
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
  ScreenScale scale_;        // in the output's logical pixels: the surface's size and place
  ScreenScale pixel_scale_;  // in the pictures' pixels (the output's own, with a viewport)
  // Where the scaled screen's top-left corner sits on the output.
  POINT origin_;
  wl_display* display_;
  std::unique_ptr<Globals> globals_;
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
  wl_region* empty_region_ = nullptr;
  LayerSurface layer_;     // while the panel shows
  RECT unshown_damage_{};  // changed since the last frame, screen pixels
  wl_pointer* pointer_ = nullptr;
  wl_touch* touch_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  WaylandKeyboard keymap_;
  double pointer_x_ = 0;
  double pointer_y_ = 0;
  bool pointer_held_ = false;
  bool touch_held_ = false;
  std::int32_t touch_id_ = 0;
  double touch_x_ = 0;
  double touch_y_ = 0;
};
