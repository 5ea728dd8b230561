// The real `panel doctor --json` where there is no display and no systemd to ask: the service
// checks say so instead of failing, and the screen check says which driver a panel with the
// options and environment given would take, or why it would not start.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/doctor_run.h"

namespace {

using namespace std::chrono_literals;

// Each test runs the doctor with given options and environment, waits for it to end, and then
// looks up checks of its JSON report by name. WithoutDisplay wraps every environment passed here,
// so a display on the machine running the tests does not decide the outcome. The screen choices
// are rows of a table fed through one test body, which compares the verdict, the start of the
// finding, whether advice is given and, for a refusal, the exit code.
constexpr auto kDoctorLimit = 30s;

// Neither display: the panel's choice rests on its options and PANEL_SCREEN alone.
std::map<std::string, std::string> WithoutDisplay(std::map<std::string, std::string> env = {}) {
  // try_emplace adds a key just where it is absent, so a value that a case sets for itself
  // survives. An environment holding only PANEL_SCREEN comes back with four entries.
  env.try_emplace("DISPLAY", "");
  env.try_emplace("WAYLAND_DISPLAY", "");
  env.try_emplace("SDL_VIDEODRIVER", "");
  return env;
}

TEST(DoctorProcessTest, SaysSystemdCannotBeAskedWhereThereIsNoBus) {
  DoctorRun doctor({"--screen", "headless"}, WithoutDisplay());
  ASSERT_TRUE(doctor.WaitForEnd(kDoctorLimit));
  ASSERT_TRUE(doctor.report().is_array()) << doctor.output();
  for (const char* name : {"system service", "user service"}) {
    const nlohmann::json check = doctor.Check(name);
    // Stopping here matters: indexing a const null JSON value below would throw, and the report's
    // text would be lost from the failure.
    ASSERT_FALSE(check.is_null()) << name << "\n" << doctor.output();
    EXPECT_TRUE(check["ok"].get<bool>()) << check.dump();
    // The match ends after "no ", so the test holds whatever the doctor names as lacking.
    EXPECT_NE(check["found"].get<std::string>().find("systemd cannot be asked: no "),
              std::string::npos)
        << check.dump();
  }
  EXPECT_TRUE(doctor.Check("panel service")["ok"].get<bool>()) << doctor.output();
}

TEST(DoctorProcessTest, SaysWhichOptionsItChecked) {
  DoctorRun doctor({"--screen", "headless", "--navigation-window", "class=Navit"},
                   WithoutDisplay());
  ASSERT_TRUE(doctor.WaitForEnd(kDoctorLimit));
  // The whole text is compared, so the order and spacing of the options count too.
  EXPECT_EQ(doctor.Check("panel options")["found"],
            "from the command line: --screen headless --navigation-window class=Navit")
      << doctor.output();
}

struct ScreenCase {
  const char* name;
  std::vector<std::string> options;
  std::map<std::string, std::string> env;
  // Also settles two further expectations: advice is empty exactly when this is true, and the exit
  // code is 1 when it is false.
  bool ok;
  const char* found;  // the start of what the check found
};

class DoctorScreenChoiceTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(DoctorScreenChoiceTest, SaysWhichDriverThePanelTakes) {
  DoctorRun doctor(GetParam().options, WithoutDisplay(GetParam().env));
  ASSERT_TRUE(doctor.WaitForEnd(kDoctorLimit));
  const nlohmann::json check = doctor.Check("screen driver");
  ASSERT_FALSE(check.is_null()) << doctor.output();
  EXPECT_EQ(check["ok"].get<bool>(), GetParam().ok) << check.dump();
  EXPECT_TRUE(check["found"].get<std::string>().starts_with(GetParam().found)) << check.dump();
  EXPECT_EQ(check["todo"].get<std::string>().empty(), GetParam().ok) << check.dump();
  // A passing row leaves the exit code open, as that belongs to the whole run and not to this one
  // check.
  if (!GetParam().ok) {
    EXPECT_EQ(doctor.exit_code(), 1);
  }
}

// With no prefix, a test is called
// DoctorScreenChoiceTest.SaysWhichDriverThePanelTakes/AskedHeadless, so row names must be unique
// and made of letters, digits or underscores. OptionBeforeEnvironment sets both sources:
// --headless wins, and PANEL_SCREEN's "nosuch" is not reported.
INSTANTIATE_TEST_SUITE_P(
    , DoctorScreenChoiceTest,
    ::testing::Values(
        ScreenCase{"AutoWithoutDisplay", {}, {}, false, "\"auto\" (the default) finds no display"},
        ScreenCase{"AskedHeadless",
                   {"--screen", "headless"},
                   {},
                   true,
                   "\"headless\" (--screen): the panel shows nothing"},
        ScreenCase{"OptionBeforeEnvironment",
                   {"--headless"},
                   {{"PANEL_SCREEN", "nosuch"}},
                   true,
                   "\"headless\" (--screen)"},
        ScreenCase{"UnknownDriver",
                   {},
                   {{"PANEL_SCREEN", "nosuch"}},
                   false,
                   "\"nosuch\" (PANEL_SCREEN): no such driver in this build"},
        ScreenCase{"DesktopWithoutDisplay",
                   {},
                   {{"PANEL_SCREEN", "desktop"}},
                   false,
                   "\"desktop\" (PANEL_SCREEN): no display is named"},
        ScreenCase{"WaylandWithoutDisplay",
                   {"--screen", "wayland"},
                   {},
                   false,
                   "\"wayland\" (--screen) cannot run: no WAYLAND_DISPLAY"},
        ScreenCase{"X11WithoutDisplay",
                   {"--screen", "x11"},
                   {},
                   false,
                   "\"x11\" (--screen) cannot run: no DISPLAY"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
