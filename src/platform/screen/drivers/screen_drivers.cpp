#include "platform/screen/drivers/screen_drivers.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/screen/drivers/headless_screen.h"
#include "platform/screen/sdl/sdl_screen.h"
#include "platform/screen/wayland/wayland_screen.h"

namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// A Wayland display without the layer shell (GNOME's compositor), or one that does not answer,
// is said once; the panel then takes the next driver (Xwayland's display when DISPLAY is set).
bool WaylandChosenByAuto() {
  const WaylandDisplay found = ProbeWaylandDisplay();
  if (found == WaylandDisplay::kNone) return false;
  if (found == WaylandDisplay::kWithLayerShell) return true;
  std::fprintf(stderr, "panel: the Wayland display \"%s\" %s; taking the next screen driver\n",
               std::getenv("WAYLAND_DISPLAY"),
               found == WaylandDisplay::kNoLayerShell ? "offers no layer shell"
                                                      : "cannot be reached or does not answer");
  return false;
}
// SDL_VIDEODRIVER set is SDL's choice, left to SDL.
bool X11ChosenByAuto() { return IsSet("DISPLAY") && !IsSet("SDL_VIDEODRIVER"); }
// SDL's own Wayland window where the compositor has no layer shell; not where it does not
// answer, which SDL would wait for without end.
bool SdlChosenByAuto() {
  return IsSet("SDL_VIDEODRIVER") ||
         (IsSet("WAYLAND_DISPLAY") && ProbeWaylandDisplay() == WaylandDisplay::kNoLayerShell);
}
bool Always() { return true; }

std::unique_ptr<ScreenDriver> CreateX11(const ScreenDriverOptions& options, std::string* error) {
  std::unique_ptr<ScreenDriver> screen = CreateSdlScreen(options, "x11", error);
  if (screen == nullptr) {
    const char* display = std::getenv("DISPLAY");
    *error = "cannot open display \"" + std::string(display != nullptr ? display : "") + "\" (" +
             *error + ")";
  }
  return screen;
}
std::unique_ptr<ScreenDriver> CreateKmsdrm(const ScreenDriverOptions& options, std::string* error) {
  return CreateSdlScreen(options, "kmsdrm", error);
}
// Whichever video driver SDL takes (SDL_VIDEODRIVER, else its own order).
std::unique_ptr<ScreenDriver> CreateSdl(const ScreenDriverOptions& options, std::string* error) {
  return CreateSdlScreen(options, "", error);
}

constexpr std::array kDrivers{
    ScreenDriverBootstrap{"wayland", WaylandChosenByAuto, CreateWaylandScreen},
    ScreenDriverBootstrap{"x11", X11ChosenByAuto, CreateX11},
    ScreenDriverBootstrap{"kmsdrm", nullptr, CreateKmsdrm},
    ScreenDriverBootstrap{"sdl", SdlChosenByAuto, CreateSdl},
    ScreenDriverBootstrap{"headless", Always, CreateHeadlessScreen},
};

}  // namespace

std::span<const ScreenDriverBootstrap> ScreenDrivers() { return kDrivers; }

const ScreenDriverBootstrap* FindScreenDriver(std::string_view name) {
  for (const ScreenDriverBootstrap& driver : kDrivers) {
    if (name == driver.name) return &driver;
  }
  return nullptr;
}
