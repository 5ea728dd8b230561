// The screen drivers' bootstrap list: which driver `auto` takes in which environment, and
// the memory-only driver.

#include "platform/screen/drivers/screen_drivers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/host.h"

namespace {

// What `auto` takes: the first driver whose condition holds.
std::string AutoChoice() {
  for (const ScreenDriverBootstrap& driver : ScreenDrivers()) {
    if (driver.chosen_by_auto != nullptr && driver.chosen_by_auto()) return driver.name;
  }
  return "none";
}

class ScreenDriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) unsetenv(name);
  }
  void TearDown() override { SetUp(); }
  static constexpr const char* kVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
};

TEST_F(ScreenDriversTest, AutoTakesWhatTheEnvironmentNames) {
  struct Case {
    const char* display;
    const char* wayland_display;
    const char* sdl_video_driver;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "headless"},      // no display at all
      {":5", nullptr, nullptr, "x11"},              // an X11 desktop
      {":5", nullptr, "offscreen", "sdl"},          // SDL told which driver to use
      {nullptr, nullptr, "kmsdrm", "sdl"},          // the old unit's environment
      {nullptr, "wayland-1", nullptr, "headless"},  // no compositor there: nothing to show on
      {"", "", "", "headless"},                     // set but empty counts as unset
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.display) setenv("DISPLAY", c.display, 1);
    if (c.wayland_display) setenv("WAYLAND_DISPLAY", c.wayland_display, 1);
    if (c.sdl_video_driver) setenv("SDL_VIDEODRIVER", c.sdl_video_driver, 1);
    EXPECT_EQ(AutoChoice(), c.expected)
        << "DISPLAY=" << (c.display ? c.display : "-")
        << " WAYLAND_DISPLAY=" << (c.wayland_display ? c.wayland_display : "-")
        << " SDL_VIDEODRIVER=" << (c.sdl_video_driver ? c.sdl_video_driver : "-");
  }
}

TEST_F(ScreenDriversTest, EveryNameTheOptionOffersIsFoundAndOthersAreNot) {
  for (const char* name : {"headless", "x11", "kmsdrm", "sdl", "wayland"}) {
    ASSERT_NE(FindScreenDriver(name), nullptr) << name;
    EXPECT_STREQ(FindScreenDriver(name)->name, name);
  }
  EXPECT_EQ(FindScreenDriver("auto"), nullptr);  // a choice among drivers, not one
  EXPECT_EQ(FindScreenDriver("X11"), nullptr);
  EXPECT_EQ(FindScreenDriver(""), nullptr);
  EXPECT_EQ(FindScreenDriver("headless "), nullptr);
}

TEST_F(ScreenDriversTest, HeadlessRunsAnywhereAndShowsNothingAmongPrograms) {
  host::Platform platform;
  std::string error;
  const auto screen = FindScreenDriver("headless")->create(ScreenDriverOptions{}, &error);
  ASSERT_NE(screen, nullptr) << error;
  EXPECT_FALSE(screen->shows_among_programs());
  EXPECT_EQ(screen->lost_display(), "");
}

// An X display number no server has now: neither its socket nor its lock file is there.
std::string FreeDisplay() {
  for (int number = 97;; ++number) {
    const std::string n = std::to_string(number);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) &&
        !std::filesystem::exists("/tmp/.X" + n + "-lock")) {
      return ":" + n;
    }
  }
}

TEST_F(ScreenDriversTest, AnSdlDriverThatCannotOpenSaysWhy) {
  host::Platform platform;
  setenv("DISPLAY", FreeDisplay().c_str(), 1);  // no X server there
  std::string error;
  EXPECT_EQ(FindScreenDriver("x11")->create(ScreenDriverOptions{}, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
