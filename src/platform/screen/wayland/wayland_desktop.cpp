#include "platform/screen/wayland/wayland_desktop.h"

#include <wayland-client.h>

#include <algorithm>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

// The id of the panel's own surface; other programs' windows count on from the next.
constexpr NativeWindowId kOwnWindow = 1;

}  // namespace

struct WaylandDesktop::Toplevel {
  WaylandDesktop* desktop = nullptr;
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  NativeWindowId id = 0;
  // What the compositor sent since its last "done", and what holds since (guarded by the
  // desktop's mutex).
  std::string pending_title;  // UTF-8, as the compositor tells them
  std::string pending_app_id;
  bool pending_activated = false;
  bool turned_activated = false;  // a state since the last "done" turned "activated" on
  std::string title;
  std::string app_id;
  bool activated = false;
};

const zwlr_foreign_toplevel_manager_v1_listener WaylandDesktop::kManagerListener{
    &WaylandDesktop::OnToplevel, &WaylandDesktop::OnFinished};

const zwlr_foreign_toplevel_handle_v1_listener WaylandDesktop::kHandleListener{
    &WaylandDesktop::OnTitle,
    &WaylandDesktop::OnAppId,
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},  // output_enter
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},  // output_leave
    &WaylandDesktop::OnState,
    &WaylandDesktop::OnDone,
    &WaylandDesktop::OnClosed,
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},  // parent
};

WaylandDesktop::WaylandDesktop(zwlr_foreign_toplevel_manager_v1* manager,
                               std::function<void()> wake)
    : manager_(manager), wake_(std::move(wake)), next_id_(kOwnWindow + 1) {
  zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
}

WaylandDesktop::~WaylandDesktop() { Detach(); }

void WaylandDesktop::Detach() {
  std::lock_guard lock(mutex_);
  for (const auto& toplevel : toplevels_) {
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
  }
  toplevels_.clear();
  if (manager_ != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
  manager_ = nullptr;
}

NativeWindowId WaylandDesktop::FindOtherWindow(const WindowQuery& query) {
  std::lock_guard lock(mutex_);
  for (const auto& toplevel : toplevels_) {
    // A Wayland window has no X11 class: a class asked for is its app id.
    if (query.Matches(toplevel->title, toplevel->app_id, toplevel->app_id)) return toplevel->id;
  }
  return 0;
}

void WaylandDesktop::SetGoneListener(std::function<void(NativeWindowId)> listener) {
  std::lock_guard lock(listener_mutex_);
  gone_listener_ = std::move(listener);
}

NativeWindowId WaylandDesktop::ActiveWindow() {
  if (own_in_front_) return kOwnWindow;
  std::lock_guard lock(mutex_);
  for (const auto& toplevel : toplevels_) {
    if (toplevel->activated) return toplevel->id;
  }
  return 0;
}

bool WaylandDesktop::IsOwnWindow(NativeWindowId id) { return id == kOwnWindow; }

bool WaylandDesktop::Exists(NativeWindowId id) {
  if (id == kOwnWindow) return true;
  std::lock_guard lock(mutex_);
  return std::any_of(toplevels_.begin(), toplevels_.end(),
                     [id](const auto& toplevel) { return toplevel->id == id; });
}

bool WaylandDesktop::Activate(NativeWindowId id) {
  {
    std::lock_guard lock(mutex_);
    const bool known = std::any_of(toplevels_.begin(), toplevels_.end(),
                                   [id](const auto& toplevel) { return toplevel->id == id; });
    if (!known) return false;
    activations_.push_back(id);
  }
  wake_();
  return true;
}

void WaylandDesktop::ActivateOwnWindow() {
  own_in_front_ = true;
  wake_();  // the surface asks for the keyboard
}

void WaylandDesktop::SendRequests(wl_seat* seat) {
  std::lock_guard lock(mutex_);
  for (const NativeWindowId id : activations_) {
    for (const auto& toplevel : toplevels_) {
      if (toplevel->id == id && seat != nullptr) {
        zwlr_foreign_toplevel_handle_v1_activate(toplevel->handle, seat);
      }
    }
  }
  activations_.clear();
}

void WaylandDesktop::OwnSurfaceToFront() { own_in_front_ = true; }

void WaylandDesktop::OwnSurfaceGone() { own_in_front_ = false; }

void WaylandDesktop::OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                zwlr_foreign_toplevel_handle_v1* handle) {
  auto* desktop = static_cast<WaylandDesktop*>(data);
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->desktop = desktop;
  toplevel->handle = handle;
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, toplevel.get());
  std::lock_guard lock(desktop->mutex_);
  toplevel->id = desktop->next_id_++;
  desktop->toplevels_.push_back(std::move(toplevel));
}

void WaylandDesktop::OnFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
  // The compositor sends nothing more; the manager is gone on its side.
  auto* desktop = static_cast<WaylandDesktop*>(data);
  std::lock_guard lock(desktop->mutex_);
  zwlr_foreign_toplevel_manager_v1_destroy(desktop->manager_);
  desktop->manager_ = nullptr;
}

void WaylandDesktop::OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
  auto* toplevel = static_cast<Toplevel*>(data);
  std::string text = title;
  std::lock_guard lock(toplevel->desktop->mutex_);
  toplevel->pending_title = std::move(text);
}

void WaylandDesktop::OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) {
  auto* toplevel = static_cast<Toplevel*>(data);
  std::string text = app_id;
  std::lock_guard lock(toplevel->desktop->mutex_);
  toplevel->pending_app_id = std::move(text);
}

void WaylandDesktop::OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
  auto* toplevel = static_cast<Toplevel*>(data);
  bool activated = false;
  const auto* states = static_cast<const std::uint32_t*>(state->data);
  for (std::size_t i = 0; i < state->size / sizeof(std::uint32_t); ++i) {
    if (states[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) activated = true;
  }
  std::lock_guard lock(toplevel->desktop->mutex_);
  // Several states may come before one "done": sway activates a program and takes it back at
  // once for a surface that holds the keyboard (not activated, activated, not activated:
  // counted), and when a layer surface appears it takes an activated program's state away and
  // gives it back (activated, not, activated: no news).
  if (activated && !toplevel->activated) toplevel->turned_activated = true;
  toplevel->pending_activated = activated;
}

void WaylandDesktop::OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
  auto* toplevel = static_cast<Toplevel*>(data);
  WaylandDesktop* desktop = toplevel->desktop;
  std::lock_guard lock(desktop->mutex_);
  toplevel->title = toplevel->pending_title;
  toplevel->app_id = toplevel->pending_app_id;
  if (toplevel->turned_activated) desktop->own_in_front_ = false;
  toplevel->turned_activated = false;
  toplevel->activated = toplevel->pending_activated;
}

void WaylandDesktop::OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* toplevel = static_cast<Toplevel*>(data);
  WaylandDesktop* desktop = toplevel->desktop;
  const NativeWindowId id = toplevel->id;
  {
    std::lock_guard lock(desktop->mutex_);
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    std::erase_if(desktop->toplevels_, [handle](const auto& t) { return t->handle == handle; });
  }
  std::lock_guard lock(desktop->listener_mutex_);
  if (desktop->gone_listener_) desktop->gone_listener_(id);
}
