// The real `panel doctor --json` on Wayland compositors: which driver `auto` takes, whether the
// compositor offers the layer shell and foreign-toplevel management, and whether the navigation
// program (a real Wayland program, the stand-in) is open where the panel would look for it.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/doctor_run.h"
#include "wayland/touch_compositor.h"
#include "wayland/wayland_session.h"

namespace {

using wayland_test::Compositor;
using wayland_test::kWaitLimit;
using wayland_test::Process;
using wayland_test::TouchCompositor;
using wayland_test::WaylandSession;

std::map<std::string, std::string> OnWayland(const std::string& socket) {
  return {{"WAYLAND_DISPLAY", socket}, {"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
}

// A check missing from the report becomes a placeholder text, so a comparison fails with a
// readable message; indexing the null value with "found" would throw instead.
std::string Found(const DoctorRun& doctor, const std::string& name) {
  const nlohmann::json check = doctor.Check(name);
  return check.is_null() ? "(no check \"" + name + "\")" : check["found"].get<std::string>();
}

// A missing check counts as not ok, so EXPECT_FALSE on this alone would also pass for a check that
// was never reported. The tests that expect false therefore match the text from Found as well.
bool Ok(const DoctorRun& doctor, const std::string& name) {
  const nlohmann::json check = doctor.Check(name);
  return !check.is_null() && check["ok"].get<bool>();
}

struct NavigationCase {
  const char* name;
  std::optional<std::string> title;  // the stand-in's; none: no stand-in runs
  std::string app_id;
  std::vector<std::string> options;
  bool found;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages rather than the struct's bytes.
void PrintTo(const NavigationCase& navigation_case, std::ostream* out) {
  *out << navigation_case.name;
}

class DoctorOnSwayTest : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(DoctorOnSwayTest, FindsTheProtocolsAndTheNavigationProgram) {
  WaylandSession session(Compositor::kSway);
  ASSERT_TRUE(session.ok()) << session.error();
  Process stand_in;
  if (GetParam().title) {
    stand_in = session.StartStandIn(*GetParam().title, 0x3050A0, GetParam().app_id);
    // The window must be open before the doctor starts, or the doctor could look too early and
    // fail the cases that expect it.
    ASSERT_TRUE(session.WaitUntil([&] { return session.HasWindow(*GetParam().title); }));
  }
  DoctorRun doctor(GetParam().options, OnWayland(session.socket()));
  ASSERT_TRUE(doctor.WaitForEnd(kWaitLimit)) << doctor.output();
  ASSERT_TRUE(doctor.report().is_array()) << doctor.output();

  EXPECT_TRUE(Ok(doctor, "screen driver")) << doctor.output();
  EXPECT_EQ(Found(doctor, "screen driver"),
            "\"auto\" (the default) takes \"wayland\": WAYLAND_DISPLAY=" + session.socket() +
                " names a compositor with the layer shell");
  EXPECT_TRUE(Ok(doctor, "wayland display"));
  EXPECT_EQ(Found(doctor, "wayland display"),
            "WAYLAND_DISPLAY=" + session.socket() +
                ": a compositor with the layer shell and foreign-toplevel management");
  const std::string navigation = Found(doctor, "navigation program");
  // Expected for every row: a navigation program that is not open is reported without failing the
  // check.
  EXPECT_TRUE(Ok(doctor, "navigation program")) << navigation;
  // The text between prefix and suffix is left open. When `found` is false this passes for any
  // other wording, even Found's placeholder, so the next expectation also demands the "no window "
  // prefix.
  EXPECT_EQ(navigation.starts_with("a window ") &&
                navigation.ends_with(" is open among the compositor's toplevels"),
            GetParam().found)
      << navigation;
  EXPECT_EQ(navigation.starts_with("no window "), !GetParam().found) << navigation;
}

// OtherOpen has "Atlan" as its app id only, so the default search must not match on app ids. Both
// ByAppId rows share the title "Maps", which leaves the app id to decide: org.example.Maps equals
// the option's value and is found, org.example.Other is not.
INSTANTIATE_TEST_SUITE_P(
    , DoctorOnSwayTest,
    ::testing::Values(NavigationCase{"AtlanOpen", "Atlan", "NavigationStandIn", {}, true},
                      NavigationCase{"OtherOpen", "Other", "Atlan", {}, false},
                      NavigationCase{"NoneOpen", std::nullopt, "", {}, false},
                      NavigationCase{"ByAppId",
                                     "Maps",
                                     "org.example.Maps",
                                     {"--navigation-window", "app-id=org.example.Maps"},
                                     true},
                      NavigationCase{"ByAppIdOfAnother",
                                     "Maps",
                                     "org.example.Other",
                                     {"--navigation-window", "app-id=org.example.Maps"},
                                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DoctorOnWestonTest, SaysTheCompositorHasNoLayerShell) {
  WaylandSession session(Compositor::kWeston);
  ASSERT_TRUE(session.ok()) << session.error();
  DoctorRun doctor({}, OnWayland(session.socket()));
  ASSERT_TRUE(doctor.WaitForEnd(kWaitLimit)) << doctor.output();
  ASSERT_TRUE(doctor.report().is_array()) << doctor.output();
  EXPECT_FALSE(Ok(doctor, "wayland display"));
  EXPECT_NE(Found(doctor, "wayland display").find("offers no layer shell (zwlr_layer_shell_v1)"),
            std::string::npos)
      << doctor.output();
  // `auto` passes it over for SDL's own window.
  EXPECT_EQ(Found(doctor, "screen driver"),
            "\"auto\" (the default) takes \"sdl\": SDL's own window, as the Wayland display "
            "offers no layer shell");
  // Exit code 1 is expected even though `auto` has another driver to take.
  EXPECT_EQ(doctor.exit_code(), 1);
}

// The tests' own compositor has the layer shell and no foreign toplevels.
TEST(DoctorOnCompositorWithoutToplevelsTest, SaysThePanelCannotSeeOtherPrograms) {
  TouchCompositor compositor;
  ASSERT_TRUE(compositor.ok()) << compositor.error();
  DoctorRun doctor({}, OnWayland(compositor.socket()));
  ASSERT_TRUE(compositor.WaitUntil([&] { return doctor.Ended(); }, kWaitLimit)) << doctor.output();
  ASSERT_TRUE(doctor.report().is_array()) << doctor.output();
  EXPECT_FALSE(Ok(doctor, "wayland display"));
  EXPECT_NE(Found(doctor, "wayland display")
                .find("without foreign-toplevel management (zwlr_foreign_toplevel_manager_v1)"),
            std::string::npos)
      << doctor.output();
  // The driver check passes while the display check fails: `auto` takes Wayland for the layer
  // shell alone.
  EXPECT_TRUE(Ok(doctor, "screen driver")) << doctor.output();
  // A third answer beside an open window and "no window ": without the toplevel protocol the
  // doctor cannot tell, so it must not claim that none is open.
  EXPECT_EQ(Found(doctor, "navigation program"),
            "not known: the Wayland compositor does not show the panel other programs' windows");
}

}  // namespace
