#pragma once
// The doctor's look at the screen: which driver a panel started with these options and this
// environment would take and why (`auto`'s own decision), and the displays the environment
// names: the Wayland compositor with the protocols the panel needs, the X server with its
// window manager.

#include <string>

#include "doctor/doctor_check.h"
#include "platform/screen/wayland/wayland_screen.h"

struct ScreenChoice {
  std::string asked;     // "auto", "desktop" or a driver's name
  std::string asked_by;  // where that came from: "--screen", "PANEL_SCREEN" or "the default"
  std::string driver;    // the driver the panel takes; empty: none, the panel would exit
};

// As the panel chooses: --screen (`screen_option`), else PANEL_SCREEN, else auto.
ScreenChoice ChooseScreen(const std::string& screen_option);
DoctorChecks CheckScreen(const ScreenChoice& choice, const WaylandDisplayLook& wayland);
