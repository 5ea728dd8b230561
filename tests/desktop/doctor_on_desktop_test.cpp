// The real `panel doctor --json` on an X11 desktop (Xvfb with openbox): `auto` takes the x11
// driver, the window manager follows EWMH, and the navigation program (a real X11 program, the
// stand-in) is found among the window manager's clients by its title or its class, or not.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "desktop/desktop_session.h"
#include "support/doctor_run.h"

namespace {

using desktop_test::DesktopSession;
using desktop_test::kWaitLimit;
using desktop_test::Process;

struct NavigationCase {
  const char* name;
  std::optional<std::string> title;  // the stand-in's; none: no stand-in runs
  std::string class_name;
  std::vector<std::string> options;
  bool found;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name.
void PrintTo(const NavigationCase& navigation_case, std::ostream* out) {
  *out << navigation_case.name;
}

class DoctorOnDesktopTest : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(DoctorOnDesktopTest, FindsTheWindowManagerAndTheNavigationProgram) {
  DesktopSession session;
  ASSERT_TRUE(session.ok()) << session.error();
  // Declared after the session, so the program ends before its X server. It stays empty when the
  // case has no title.
  Process stand_in;
  if (GetParam().title) {
    stand_in = session.StartStandIn(*GetParam().title, 0x1A6E30, GetParam().class_name);
    ASSERT_NE(session.WaitForClient(*GetParam().title), XCB_NONE);
  }
  // The empty entries keep a Wayland display or SDL driver set where the tests run from deciding
  // the choice.
  DoctorRun doctor(
      GetParam().options,
      {{"DISPLAY", session.display()}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
  ASSERT_TRUE(doctor.WaitForEnd(kWaitLimit)) << doctor.output();
  ASSERT_TRUE(doctor.report().is_array()) << doctor.output();

  const nlohmann::json screen = doctor.Check("screen driver");
  EXPECT_EQ(screen["found"], "\"auto\" (the default) takes \"x11\": DISPLAY=" + session.display())
      << doctor.output();
  EXPECT_TRUE(screen["ok"].get<bool>());
  const nlohmann::json display = doctor.Check("x11 display");
  EXPECT_EQ(display["found"], "DISPLAY=" + session.display() + ", with an EWMH window manager")
      << doctor.output();
  EXPECT_TRUE(doctor.Check("wayland display").is_null());
  const nlohmann::json navigation = doctor.Check("navigation program");
  ASSERT_FALSE(navigation.is_null()) << doctor.output();
  // Holds in the cases without a match too: a missing navigation program does not fail the check.
  EXPECT_TRUE(navigation["ok"].get<bool>());
  const std::string found = navigation["found"];
  EXPECT_EQ(found.starts_with("a window ") &&
                found.ends_with(" is open among the window manager's clients"),
            GetParam().found)
      << found;
  // The check above would accept any other wording when nothing should be found; this one insists
  // on "no window ".
  EXPECT_EQ(found.starts_with("no window "), !GetParam().found) << found;
}

// OtherOpen has the wanted title only as its class, and ByClassOfAnother the wanted class only as
// its title, so neither may match.
INSTANTIATE_TEST_SUITE_P(
    , DoctorOnDesktopTest,
    ::testing::Values(
        NavigationCase{"AtlanOpen", "Atlan", "NavigationStandIn", {}, true},
        NavigationCase{"OtherOpen", "Other", "Atlan", {}, false},
        NavigationCase{"NoneOpen", std::nullopt, "", {}, false},
        NavigationCase{"ByClass", "Maps", "Navit", {"--navigation-window", "class=Navit"}, true},
        NavigationCase{
            "ByClassOfAnother", "Navit", "Maps", {"--navigation-window", "class=Navit"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
