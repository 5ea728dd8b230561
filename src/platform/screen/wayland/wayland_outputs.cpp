/*
 * Tracks the compositor's screens and works out a logical size and whole scale for each. Listeners
 * gather what an output tells into pending fields, and its "done" turns them into the held values
 * in one step, setting changed_ when they differ. The getters read from the first output in the
 * list with a known size. Outputs and the xdg-output manager may be announced in either order:
 * whichever comes second creates the xdg_output.
 */
#include "platform/screen/wayland/wayland_outputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <utility>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

// Scale and "done" came with version 2.
constexpr std::uint32_t kOutputVersion = 2;
// Version 3: the logical size is done with wl_output's "done".
constexpr std::uint32_t kXdgOutputManagerVersion = 3;

}  // namespace

// Listeners get this object's address as their data, so it must not move while its proxies live.
// Holding it by unique_ptr keeps the address fixed when the vector grows or erases, and owner lets
// the static listeners reach changed_.
struct WaylandOutputs::Output {
  WaylandOutputs* owner = nullptr;
  std::uint32_t name = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* xdg_output = nullptr;
  // As told since the last "done", and as holds since.
  int pending_mode_width = 0, pending_mode_height = 0;
  std::int32_t pending_transform = WL_OUTPUT_TRANSFORM_NORMAL;
  std::int32_t pending_scale = 1;
  int pending_logical_width = 0, pending_logical_height = 0;
  int width = 0, height = 0;  // logical; 0 until known
  int scale = 1;
};

WaylandOutputs::WaylandOutputs() = default;

WaylandOutputs::~WaylandOutputs() { Clear(); }

// Each xdg_output goes before the output it describes, and the manager last. The destructor runs
// this again; after an earlier call it finds an empty list and a null manager, so it touches no
// Wayland object.
void WaylandOutputs::Clear() {
  for (const auto& output : outputs_) {
    if (output->xdg_output != nullptr) zxdg_output_v1_destroy(output->xdg_output);
    wl_output_destroy(output->output);
  }
  outputs_.clear();
  if (xdg_output_manager_ != nullptr) zxdg_output_manager_v1_destroy(xdg_output_manager_);
  xdg_output_manager_ = nullptr;
}

// The queue is kept for outputs added later, and the proxies that exist already are moved to it as
// well.
void WaylandOutputs::SetQueue(wl_event_queue* queue) {
  queue_ = queue;
  for (const auto& output : outputs_) {
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(output->output), queue);
    if (output->xdg_output != nullptr) {
      wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(output->xdg_output), queue);
    }
  }
}

void WaylandOutputs::Add(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  if (version < kOutputVersion) return;  // no "done": its changes could not be told apart
  auto output = std::make_unique<Output>();
  output->owner = this;
  output->name = name;
  // Bound at exactly version 2 even if more is offered, so the events of later versions do not
  // arrive.
  output->output = static_cast<wl_output*>(
      wl_registry_bind(registry, name, &wl_output_interface, kOutputVersion));
  // A new proxy starts on the queue of the object that created it, so it has to be moved to the
  // chosen one.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(output->output), queue_);
  Watch(output.get());
  WatchLogicalSize(output.get());
  // Appending keeps the list in order of arrival, which the choice of the primary rests on.
  // changed_ is not set yet, because the size is unknown until the first "done".
  outputs_.push_back(std::move(output));
}

// A name not held, such as an output that Add turned down for its version, is ignored. Erasing
// keeps the order of the rest, so the next oldest with a known size becomes primary.
void WaylandOutputs::Remove(std::uint32_t name) {
  const auto gone = std::find_if(outputs_.begin(), outputs_.end(),
                                 [name](const auto& output) { return output->name == name; });
  if (gone == outputs_.end()) return;
  if ((*gone)->xdg_output != nullptr) zxdg_output_v1_destroy((*gone)->xdg_output);
  wl_output_destroy((*gone)->output);  // bound at 2: no release request yet
  outputs_.erase(gone);
  changed_ = true;
}

// Takes over the manager, which Clear destroys. Outputs added before it came get their xdg_output
// now.
void WaylandOutputs::SetXdgOutputManager(zxdg_output_manager_v1* manager) {
  xdg_output_manager_ = manager;
  for (const auto& output : outputs_) WatchLogicalSize(output.get());
}

void WaylandOutputs::WatchLogicalSize(Output* output) {
  // Both callers may reach an output, and the second test keeps it to one xdg_output.
  if (xdg_output_manager_ == nullptr || output->xdg_output != nullptr) return;
  output->xdg_output = zxdg_output_manager_v1_get_xdg_output(xdg_output_manager_, output->output);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(output->xdg_output), queue_);
  static const zxdg_output_v1_listener kListener{
      [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},  // logical_position
      [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
        auto* output = static_cast<Output*>(data);
        output->pending_logical_width = width;
        output->pending_logical_height = height;
      },
      [](void*, zxdg_output_v1*) {},               // done: wl_output's "done" holds (3)
      [](void*, zxdg_output_v1*, const char*) {},  // name
      [](void*, zxdg_output_v1*, const char*) {},  // description
  };
  zxdg_output_v1_add_listener(output->xdg_output, &kListener, output);
}

void WaylandOutputs::Watch(Output* output) {
  static const wl_output_listener kListener{
      // geometry: the transform
      [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
         std::int32_t, const char*, const char*,
         std::int32_t transform) { static_cast<Output*>(data)->pending_transform = transform; },
      // mode: the current one's size in hardware pixels
      [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
         std::int32_t) {
        // An output may list modes it is not using; only the current one says how large the
        // picture is.
        if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
        auto* output = static_cast<Output*>(data);
        output->pending_mode_width = width;
        output->pending_mode_height = height;
      },
      // done
      [](void* data, wl_output*) {
        auto* output = static_cast<Output*>(data);
        int width = output->pending_logical_width;
        int height = output->pending_logical_height;
        if (width <= 0 || height <= 0) {
          // The quarter turns have odd transform values, so the low bit tells when to swap the
          // sides. A 1920x1080 mode turned by 90 at scale 2 gives 1080 / 2 = 540 wide and 1920 / 2
          // = 960 high. A size from xdg-output is already turned and scaled and skips this. With
          // no mode told the result is 0, and the output stays unknown.
          const bool turned = (output->pending_transform & 1) != 0;  // 90 or 270, flipped or not
          const int scale = std::max(output->pending_scale, 1);
          width = (turned ? output->pending_mode_height : output->pending_mode_width) / scale;
          height = (turned ? output->pending_mode_width : output->pending_mode_height) / scale;
        }
        const int scale = std::max(output->pending_scale, 1);
        // A "done" that brings the same values again leaves changed_ alone, so it causes no new
        // work.
        if (width != output->width || height != output->height || scale != output->scale) {
          output->width = width;
          output->height = height;
          output->scale = scale;
          output->owner->changed_ = true;
        }
      },
      // scale
      [](void* data, wl_output*, std::int32_t scale) {
        static_cast<Output*>(data)->pending_scale = scale;
      },
      [](void*, wl_output*, const char*) {},  // name (version 4)
      [](void*, wl_output*, const char*) {},  // description (version 4)
  };
  wl_output_add_listener(output->output, &kListener, output);
}

const WaylandOutputs::Output* WaylandOutputs::Primary() const {
  // An older output whose size becomes known late takes over from a newer one that was primary
  // until then.
  for (const auto& output : outputs_) {
    if (output->width > 0 && output->height > 0) return output.get();
  }
  return nullptr;
}

wl_output* WaylandOutputs::primary() const {
  const Output* output = Primary();
  return output != nullptr ? output->output : nullptr;
}

std::uint32_t WaylandOutputs::primary_name() const {
  const Output* output = Primary();
  return output != nullptr ? output->name : 0;
}

bool WaylandOutputs::Has(std::uint32_t name) const {
  return std::any_of(outputs_.begin(), outputs_.end(),
                     [name](const auto& output) { return output->name == name; });
}

// On false, width and height are left as they were.
bool WaylandOutputs::PrimarySize(int* width, int* height) const {
  const Output* output = Primary();
  if (output == nullptr) return false;
  *width = output->width;
  *height = output->height;
  return true;
}

int WaylandOutputs::PrimaryScale() const {
  const Output* output = Primary();
  return output != nullptr ? output->scale : 1;
}

// Reading clears the flag, so a caller that drops the result loses the change.
bool WaylandOutputs::TakeChanged() { return std::exchange(changed_, false); }
