/*
 * Works out which screen driver the panel would take, then judges that choice and the displays the
 * environment names. ChooseScreen settles the request and the driver, and CheckScreen turns them,
 * with the look at the Wayland display made by the caller, into checks. An empty driver in the
 * choice means that none was found, and Driver tells the reasons apart by what was asked. The
 * environment is read again for the messages, so it must not change between the two calls.
 */
#include "doctor/screen_checks.h"

#include <cstdlib>

#include "platform/screen/drivers/screen_drivers.h"
#include "platform/x11_desktop/x11_desktop.h"

namespace {

// Unset and set to nothing read alike, so every test here takes an empty variable as no display or
// choice named.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// auto and desktop come first as they are ways to choose, not entries in the driver table.
std::string DriverNames() {
  std::string names = "auto, desktop";
  for (const ScreenDriverBootstrap& driver : ScreenDrivers())
    names += std::string(", ") + driver.name;
  return names;
}

// Why the environment leads `auto` to this driver.
std::string WhyAutoTakes(const std::string& driver, const WaylandDisplayLook& wayland) {
  if (driver == "wayland") {
    return "WAYLAND_DISPLAY=" + Variable("WAYLAND_DISPLAY") +
           " names a compositor with the layer shell";
  }
  // Only set when a Wayland display is named but another driver was taken, to tell why it was
  // passed over.
  const std::string passed_over =
      wayland.display == WaylandDisplay::kNone ? "" : " (the Wayland display cannot take it)";
  if (driver == "x11") return "DISPLAY=" + Variable("DISPLAY") + passed_over;
  // Must come before the plain sdl answer, which would otherwise give the Wayland display as the
  // reason.
  if (driver == "sdl" && !Variable("SDL_VIDEODRIVER").empty()) {
    return "SDL_VIDEODRIVER=" + Variable("SDL_VIDEODRIVER") + " leaves the choice to SDL";
  }
  if (driver == "sdl") return "SDL's own window, as the Wayland display offers no layer shell";
  return "no display is named (DISPLAY, WAYLAND_DISPLAY)";
}

// Whether the driver asked for by name can run on what the environment names, and why not.
std::string WhyNot(const std::string& driver, const WaylandDisplayLook& wayland) {
  // An empty answer means no obstacle is known. Only wayland and x11 are tested, as they depend on
  // a display named by the environment.
  if (driver == "wayland" && wayland.display == WaylandDisplay::kNone) return "no WAYLAND_DISPLAY";
  if (driver == "wayland" && wayland.display != WaylandDisplay::kWithLayerShell) {
    return "the Wayland display cannot take it (see below)";
  }
  if (driver == "x11" && Variable("DISPLAY").empty()) return "no DISPLAY";
  return {};
}

DoctorCheck Driver(const ScreenChoice& choice, const WaylandDisplayLook& wayland) {
  const std::string name = "screen driver";
  const std::string asked = Quoted(choice.asked) + " (" + choice.asked_by + ")";
  // A driver asked for by name that was not found. This comes first, so that the next test for an
  // empty driver is left with the missing display alone.
  if (choice.asked != "auto" && choice.asked != "desktop" && choice.driver.empty()) {
    return Problem(name, asked + ": no such driver in this build",
                   "ask for one of " + DriverNames());
  }
  // Only `desktop` gets here, as `auto` falls back to headless and so has a driver.
  if (choice.driver.empty()) {
    return Problem(name,
                   asked +
                       ": no display is named (DISPLAY, WAYLAND_DISPLAY), so the panel "
                       "would end at start",
                   "start it in the desktop session, where DISPLAY or WAYLAND_DISPLAY is set");
  }
  // The panel would run, but with nothing to see, which is not what `auto` is asked for; headless
  // by name is fine further down.
  if (choice.asked == "auto" && choice.driver == "headless") {
    return Problem(name, asked + " finds no display: the panel would run headless and show nothing",
                   "start it in a desktop session, or give it --screen kmsdrm to draw on the "
                   "display itself");
  }
  if (choice.asked == "auto" || choice.asked == "desktop") {
    return Fine(name, asked + " takes " + Quoted(choice.driver) + ": " +
                          WhyAutoTakes(choice.driver, wayland));
  }
  // From here on the driver was asked for by name. ChooseScreen only looked it up, so whether its
  // display is there is tested now.
  if (const std::string why = WhyNot(choice.driver, wayland); !why.empty()) {
    return Problem(name, asked + " cannot run: " + why + ", so the panel would end at start",
                   "give it --screen auto, or start it where that display is");
  }
  if (choice.driver == "headless") return Fine(name, asked + ": the panel shows nothing");
  return Fine(name, asked);
}

DoctorCheck WaylandCompositor(const WaylandDisplayLook& wayland) {
  const std::string name = "wayland display";
  const std::string found = "WAYLAND_DISPLAY=" + Variable("WAYLAND_DISPLAY") + ": ";
  // CheckScreen does not call this for kNone; that case falls through to the plain answer at the
  // end.
  switch (wayland.display) {
    case WaylandDisplay::kNone:
      break;
    case WaylandDisplay::kSilent:
      return Problem(name, found + "no compositor answers there",
                     "check that the compositor runs and that WAYLAND_DISPLAY names its socket");
    case WaylandDisplay::kNoLayerShell:
      return Problem(name,
                     found +
                         "the compositor offers no layer shell (zwlr_layer_shell_v1), as "
                         "GNOME's does not: the panel cannot show itself above other "
                         "programs there, and `auto` passes it over",
                     "run the panel on a wlroots compositor (sway, labwc, wayfire), or on the "
                     "X server (DISPLAY) where there is one");
    case WaylandDisplay::kWithLayerShell:
      // The layer shell is enough for the panel to show itself, but the navigation program's
      // window needs the second protocol too.
      if (!wayland.foreign_toplevels) {
        return Problem(name,
                       found +
                           "a compositor with the layer shell but without foreign-toplevel "
                           "management (zwlr_foreign_toplevel_manager_v1): the panel cannot "
                           "see the navigation program nor bring it in front",
                       "run the panel on a compositor that offers it (sway, labwc, wayfire)");
      }
      return Fine(name,
                  found + "a compositor with the layer shell and foreign-toplevel management");
  }
  return Fine(name, found);
}

DoctorCheck X11Server() {
  const std::string name = "x11 display";
  const std::string display = Variable("DISPLAY");
  std::string error;
  // The connection is only a test and is dropped at once.
  if (X11Desktop::Connect(nullptr, &error) == nullptr) {
    // The start of the error text picks the advice: "no EWMH" means the server answered but has no
    // fitting window manager, anything else that the server could not be used. A change to that
    // text in X11Desktop has to be made here too.
    return Problem(name, "DISPLAY=" + display + ": " + error,
                   error.starts_with("no EWMH")
                       ? "run a window manager that follows EWMH (openbox, xfwm4, kwin, ...): "
                         "without one the panel cannot find other programs' windows"
                       : "check that an X server runs there and that you may use it (xdpyinfo)");
  }
  return Fine(name, "DISPLAY=" + display + ", with an EWMH window manager");
}

}  // namespace

ScreenChoice ChooseScreen(const std::string& screen_option) {
  ScreenChoice choice{screen_option, "--screen", {}};
  if (choice.asked.empty()) {
    // With no --screen and PANEL_SCREEN=sdl the choice is "sdl" by "PANEL_SCREEN"; with neither it
    // is "auto" by "the default".
    choice.asked = Variable("PANEL_SCREEN");
    choice.asked_by = "PANEL_SCREEN";
  }
  if (choice.asked.empty()) {
    choice.asked = "auto";
    choice.asked_by = "the default";
  }
  if (choice.asked != "auto" && choice.asked != "desktop") {
    // An unknown name leaves `driver` empty, which Driver reports as not in this build.
    if (FindScreenDriver(choice.asked) != nullptr) choice.driver = choice.asked;
    return choice;
  }
  // The panel's own order and tests; headless is auto's last resort, never the desktop's.
  const ScreenDriverBootstrap& headless = *FindScreenDriver("headless");
  for (const ScreenDriverBootstrap& driver : ScreenDrivers()) {
    // The first driver in table order whose test holds wins. One without a test is not picked
    // here, only by name.
    if (&driver != &headless && driver.chosen_by_auto != nullptr && driver.chosen_by_auto()) {
      choice.driver = driver.name;
      return choice;
    }
  }
  // For `desktop` the driver stays empty instead, and the check says the panel would end.
  if (choice.asked == "auto") choice.driver = headless.name;
  return choice;
}

DoctorChecks CheckScreen(const ScreenChoice& choice, const WaylandDisplayLook& wayland) {
  DoctorChecks checks{Driver(choice, wayland)};
  // Each display named is checked, not just the chosen driver's: a Wayland session that also sets
  // DISPLAY gets both checks.
  if (wayland.display != WaylandDisplay::kNone) checks.push_back(WaylandCompositor(wayland));
  if (!Variable("DISPLAY").empty()) checks.push_back(X11Server());
  return checks;
}
