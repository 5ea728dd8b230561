#pragma once
// The Wayland screen driver, for wlroots compositors (sway, labwc, wayfire): our own client on
// libwayland. The panel's shown window is a layer surface on the overlay layer, above
// full-screen programs, at the shown window's place and size (scaled), that exists only while
// one of the panel's windows is visible, so hiding the panel uncovers whatever runs behind.
// Its pixels go through shared memory, only what changed, paced by the compositor's frames.
// Touches and the pointer become the layer's touches, keys (xkbcommon) the layer's keys while
// the surface has the keyboard focus. Other programs' windows come from
// wlr-foreign-toplevel-management (the Desktop). Message boxes are programs of their own,
// native Wayland clients like any other.

#include <memory>
#include <string>

#include "platform/screen/screen_driver.h"
#include "platform/window_query.h"

// The driver on the compositor that WAYLAND_DISPLAY names, or null with the reason in *error
// (no compositor, or one without the layer shell). Needs a host::Platform for its whole life.
std::unique_ptr<ScreenDriver> CreateWaylandScreen(const ScreenDriverOptions& options,
                                                  std::string* error);
// What WAYLAND_DISPLAY names, from one round trip with a time limit.
enum class WaylandDisplay {
  kNone,           // no WAYLAND_DISPLAY
  kSilent,         // none there, or one that does not answer
  kNoLayerShell,   // a compositor without the layer shell (GNOME's)
  kWithLayerShell  // a compositor the driver runs on
};
WaylandDisplay ProbeWaylandDisplay();

// What `panel doctor` tells of the compositor WAYLAND_DISPLAY names, from the same probe.
struct WaylandDisplayLook {
  WaylandDisplay display = WaylandDisplay::kNone;
  // Whether it offers wlr-foreign-toplevel-management, through which the panel sees other
  // programs' windows.
  bool foreign_toplevels = false;
  // Whether a toplevel that `navigation` matches is open now (so a panel would find it).
  bool navigation_open = false;
};
WaylandDisplayLook LookAtWaylandDisplay(const WindowQuery& navigation);
