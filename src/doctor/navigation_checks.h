#pragma once
// The doctor's look for the navigation program: whether the window `--navigation-window` names
// (by default the one titled "Atlan") is open now where the chosen screen driver would look,
// among the X window manager's clients or the Wayland compositor's toplevels.

#include <string>

#include "doctor/doctor_check.h"
#include "platform/screen/wayland/wayland_screen.h"
#include "platform/window_query.h"

// `driver` is the screen driver the panel would take; `wayland` what the compositor showed
// when asked for `query`.
DoctorCheck CheckNavigation(const WindowQuery& query, const std::string& driver,
                            const WaylandDisplayLook& wayland);
