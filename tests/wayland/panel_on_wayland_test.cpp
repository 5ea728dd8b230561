// The real `panel` program on a Wayland desktop (headless sway) beside a real native Wayland
// program titled "Atlan": what the screen shows is read back through the compositor's
// screen-copy protocol (grim), what the panel sends to the simulated box from its packet log.
// Wayland lets no program take keys from the whole desktop, so the factory side's key codes
// come from the panel's --type (timed from its start: the test arranges the desktop first)
// or, while the panel has the keyboard, from the session's keyboard.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "desktop/packet_log.h"
#include "wayland/wayland_session.h"

namespace wayland_test {
namespace {

using desktop_test::kTouchRelease;
using desktop_test::Packet;
using desktop_test::ReadPackets;
using desktop_test::SentThreeStatusPackets;

constexpr std::uint32_t kNavigationColour = 0x1A6E30;
constexpr std::uint32_t kOtherColour = 0x603010;
constexpr int kWidth = 800;

// Key-group replies (0x56 and 0x34) and touch packets.
constexpr Packet KeyGroupReply(std::uint8_t value) {
  return Packet{0xA5, 0xE3, 0x30, 0, 0, 0, 0, 0, 0, 0x02, value, 0x30};
}
constexpr Packet kPreset3Press{0xA5, 0xE3, 0x30, 0, 0, 0, 0x10, 0x10, 0, 0, 0, 0};

struct Point {
  int x;
  int y;
};

class PanelOnWaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    navigation_ = session_.StartStandIn("Atlan", kNavigationColour, "NavigationStandIn");
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.HasWindow("Atlan"); }))
        << navigation_.Stderr();
    ASSERT_TRUE(session_.WaitUntil([&] {
      return ScreenShows(kNavigationColour, {{400, 240}});
    })) << "the navigation program is not on the screen";
    card_ =
        std::filesystem::temp_directory_path() / ("panel-wayland-card-" + std::to_string(getpid()));
    std::filesystem::create_directories(card_);
    std::filesystem::permissions(card_, std::filesystem::perms::owner_all);
    packet_log_ = (card_ / "packets.txt").string();
  }
  void TearDown() override {
    panel_ = Process();
    std::filesystem::remove_all(card_);
  }

  // A session's own runtime folder, as a desktop session has (the message boxes' toolkit
  // needs one to find the compositor).
  std::map<std::string, std::string> PanelEnvironment() const {
    return {{"PANEL_INSTANCE_NAMESPACE", "panel-wayland-" + std::to_string(getpid())},
            {"XDG_RUNTIME_DIR", card_.string()}};
  }
  std::vector<std::string> PanelArguments() const {
    return {PANEL_BINARY, "--no-demo-show", "--storage-card", (card_ / "card").string()};
  }

  // Starts the panel and waits for its third status packet: timer 1 has looked for the
  // "Atlan" window, and no more status packets fill the box's queue (see the X11 tests).
  void StartPanel(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = PanelArguments();
    args.insert(args.end(), {"--packet-log", packet_log_});
    args.insert(args.end(), options.begin(), options.end());
    panel_ = session_.Start(args, PanelEnvironment());
    ASSERT_TRUE(session_.WaitUntil([&] { return SentThreeStatusPackets(packet_log_); }))
        << "the panel did not send its three status packets\n"
        << panel_.Stderr();
  }

  bool WaitForPacket(const Packet& wanted, std::size_t from = 0) {
    return session_.WaitUntil([&] {
      const std::vector<Packet> packets = ReadPackets(packet_log_);
      return std::find(
                 packets.begin() + static_cast<std::ptrdiff_t>(std::min(from, packets.size())),
                 packets.end(), wanted) != packets.end();
    });
  }

  // Whether every point of a fresh screen has `colour` (or, with `equal` false, does not).
  bool ScreenShows(std::uint32_t colour, std::initializer_list<Point> points, bool equal = true) {
    const std::vector<std::uint32_t> screen = session_.Screen();
    if (screen.empty()) return false;
    return std::all_of(points.begin(), points.end(), [&](const Point& p) {
      return (screen[static_cast<std::size_t>(p.y * kWidth + p.x)] == colour) == equal;
    });
  }

  // 0x53 from --type: the full panel covers the navigation program and takes the keyboard
  // (the compositor then no longer shows the navigation program as the active one).
  void WaitForShownPanelInFront() {
    ASSERT_TRUE(session_.WaitUntil([&] {
      return ScreenShows(kNavigationColour, {{2, 2}, {400, 30}, {400, 240}, {797, 477}}, false);
    })) << "the panel did not appear over the navigation program\n"
        << panel_.Stderr();
    ASSERT_TRUE(session_.WaitUntil([&] { return !session_.IsActivated("Atlan"); }))
        << "the panel did not take the keyboard";
  }

  WaylandSession session_;
  Process navigation_;
  std::filesystem::path card_;
  std::string packet_log_;
  Process panel_;
};

TEST_F(PanelOnWaylandTest, HiddenAtStartSoTheOtherProgramShowsAndStaysActive) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  EXPECT_TRUE(ScreenShows(kNavigationColour, {{2, 2}, {400, 30}, {400, 240}, {797, 477}}));
  EXPECT_TRUE(session_.IsActivated("Atlan"));
}

TEST_F(PanelOnWaylandTest, ShownAboveTheFullScreenProgramAsPanelAndStripThenHidden) {
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--type", "s"}));
  ASSERT_NO_FATAL_FAILURE(WaitForShownPanelInFront());

  session_.TypeKey('m');  // 0x83 in front: the strip
  EXPECT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{400, 240}, {239, 30}, {560, 30}, {400, 59}}) &&
           ScreenShows(kNavigationColour, {{240, 0}, {400, 30}, {559, 58}}, false);
  })) << "no 320 x 59 strip at (240, 0) over the navigation program";

  session_.TypeKey('x');  // 0x3A in front: blank and hide
  EXPECT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{240, 0}, {400, 30}, {559, 58}});
  })) << "hiding the panel did not uncover the navigation program";
}

// 0x56 and 0x34 see which program the compositor has made active; the desktop is arranged
// before the panel starts, the keys come from --type.
struct InFrontCase {
  const char* name;
  bool other_program_active;
  std::uint8_t reply_56;
  std::uint8_t reply_34;
};

class PanelOnWaylandKeysTest : public PanelOnWaylandTest,
                               public ::testing::WithParamInterface<InFrontCase> {};

TEST_P(PanelOnWaylandKeysTest, SeeWhetherTheNavigationIsInFront) {
  Process other;
  if (GetParam().other_program_active) {
    other = session_.StartStandIn("Other", kOtherColour);
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Other"); }));
  }
  ASSERT_EQ(session_.IsActivated("Atlan"), !GetParam().other_program_active);
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--type", "n3"}));
  EXPECT_TRUE(WaitForPacket(KeyGroupReply(GetParam().reply_56))) << panel_.Stderr();
  EXPECT_TRUE(WaitForPacket(KeyGroupReply(GetParam().reply_34))) << panel_.Stderr();
}

INSTANTIATE_TEST_SUITE_P(, PanelOnWaylandKeysTest,
                         ::testing::Values(InFrontCase{"NavigationActive", false, 0xB8, 0x08},
                                           InFrontCase{"OtherProgramActive", true, 0x88, 0x28}),
                         [](const auto& info) { return std::string(info.param.name); });

// The navigation program of another name, named by --navigation-window by its title or its
// app id; the program titled "Atlan" is then just another program.
struct NamedNavigationCase {
  const char* name;
  const char* option;
  bool named_program_active;
  std::uint8_t reply_56;
};

class PanelOnWaylandNamedNavigationTest
    : public PanelOnWaylandTest,
      public ::testing::WithParamInterface<NamedNavigationCase> {};

TEST_P(PanelOnWaylandNamedNavigationTest, SeesTheNamedProgramInFront) {
  Process maps = session_.StartStandIn("Maps", kOtherColour, "MapsApp");
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Maps"); })) << maps.Stderr();
  if (!GetParam().named_program_active) {
    // The newest program is the active one: "Atlan" starts again.
    navigation_ = Process();
    ASSERT_TRUE(session_.WaitUntil([&] { return !session_.HasWindow("Atlan"); }));
    navigation_ = session_.StartStandIn("Atlan", kNavigationColour, "NavigationStandIn");
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }))
        << navigation_.Stderr();
  }
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--navigation-window", GetParam().option, "--type", "n"}));
  EXPECT_TRUE(WaitForPacket(KeyGroupReply(GetParam().reply_56))) << panel_.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    , PanelOnWaylandNamedNavigationTest,
    ::testing::Values(NamedNavigationCase{"ByTitleActive", "Maps", true, 0xB8},
                      NamedNavigationCase{"ByTitleAtlanActive", "Maps", false, 0x88},
                      NamedNavigationCase{"ByAppIdActive", "app-id=MapsApp", true, 0xB8},
                      NamedNavigationCase{"ByAppIdAtlanActive", "app-id=MapsApp", false, 0x88}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelOnWaylandTest, PanelTakesTheFrontFromAnotherActiveProgram) {
  Process other = session_.StartStandIn("Other", kOtherColour);
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Other"); }));
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--type", "s"}));
  ASSERT_TRUE(session_.WaitUntil([&] { return !session_.IsActivated("Other"); }))
      << "0x53 did not take the keyboard from the other program";
  session_.TypeKey('m');  // 0x83 acts: the panel is in front
  EXPECT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kOtherColour, {{400, 240}}) && ScreenShows(kOtherColour, {{400, 30}}, false);
  })) << "0x83 did not switch to the strip";
}

TEST_F(PanelOnWaylandTest, PressWhosePanelShrinksBeforeTheLiftGetsItsReleaseAndNoMorePresses) {
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--type", "s"}));
  ASSERT_NO_FATAL_FAILURE(WaitForShownPanelInFront());
  session_.Press(350, 320);  // preset 3, held
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << "the press did not reach the panel";
  session_.TypeKey('m');  // 0x83 under the finger: the strip, away from it
  ASSERT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{340, 310}});
  })) << "the panel did not shrink under the finger";

  session_.Release(350, 320);  // over the navigation program now
  std::size_t release = 0;
  ASSERT_TRUE(session_.WaitUntil([&] {
    const std::vector<Packet> packets = ReadPackets(packet_log_);
    const auto press = std::find(packets.begin(), packets.end(), kPreset3Press);
    const auto found = std::find(press, packets.end(), kTouchRelease);
    release = static_cast<std::size_t>(found - packets.begin());
    return found != packets.end();
  })) << "the release did not reach the panel";
  // A key's reply marks a later moment: no press came after the release.
  session_.TypeKey('3');  // 0x34
  ASSERT_TRUE(WaitForPacket(KeyGroupReply(0x28), release));
  const std::vector<Packet> packets = ReadPackets(packet_log_);
  EXPECT_EQ(std::find(packets.begin() + static_cast<std::ptrdiff_t>(release), packets.end(),
                      kPreset3Press),
            packets.end());
}

TEST_F(PanelOnWaylandTest, SurfaceOfAPanelHiddenUnderTheFingerStaysUntilTheLift) {
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--type", "s"}));
  ASSERT_NO_FATAL_FAILURE(WaitForShownPanelInFront());
  session_.Press(350, 320);  // preset 3, held
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << "the press did not reach the panel";
  session_.TypeKey('x');  // 0x3A under the finger: blank and hide
  // (The compositor draws its pointer at the finger, so the point beside it is looked at.)
  ASSERT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{340, 310}});
  })) << "the panel did not hide under the finger";
  // Nothing of the panel shows, but its surface, which has the keyboard, stays for the lift
  // (the compositor gives the keyboard back to the navigation program when it goes).
  EXPECT_FALSE(session_.IsActivated("Atlan")) << "the surface went before the lift";
  session_.Release(350, 320);
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }))
      << "the hidden panel's surface stayed after the lift";
}

TEST_F(PanelOnWaylandTest, NavigationWindowIsGoneOnceItsProgramEnds) {
  // 0x56 sees the navigation program in front while it runs, and not once it ended.
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--type", "n3n"}));
  ASSERT_TRUE(WaitForPacket(KeyGroupReply(0xB8))) << panel_.Stderr();
  navigation_ = Process();
  ASSERT_TRUE(session_.WaitUntil([&] { return !session_.HasWindow("Atlan"); }));
  const std::size_t from = ReadPackets(packet_log_).size();
  EXPECT_TRUE(WaitForPacket(KeyGroupReply(0x88), from)) << panel_.Stderr();
}

TEST_F(PanelOnWaylandTest, LosingTheCompositorEndsThePanelInOrderWithOneLineAndExitCodeOne) {
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--type", "s"}));
  ASSERT_NO_FATAL_FAILURE(WaitForShownPanelInFront());
  session_.KillCompositor();
  EXPECT_EQ(panel_.WaitForExit(kWaitLimit), 1) << panel_.Stderr();
  const std::string output = panel_.Stderr();
  const std::string line = "panel: lost the Wayland display \"" + session_.socket() + "\"\n";
  const std::size_t at = output.find(line);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find("lost", at + line.size()), std::string::npos) << output;
}

TEST_F(PanelOnWaylandTest, MessageBoxShowsAsAProgramOfItsOwnAndEndsWithThePanel) {
  // A skin bitmap that fails to load brings the app's box; the screen and keys go on.
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--missing-bitmap", "218", "--type", "s"}));
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.HasWindow("Error"); })) << panel_.Stderr();
  ASSERT_NO_FATAL_FAILURE(WaitForShownPanelInFront());

  panel_.Signal(SIGTERM);
  EXPECT_EQ(panel_.WaitForExit(kWaitLimit), 0) << panel_.Stderr();
  EXPECT_TRUE(session_.WaitUntil([&] { return !session_.HasWindow("Error"); }))
      << "the box outlived the panel";
}

// A compositor without the layer shell (weston): `auto` says so once and takes the next
// driver (here Xwayland's display, which is not there: headless); `wayland` asked for by
// name cannot run.
struct WithoutLayerShellCase {
  const char* name;
  std::vector<std::string> options;
  int exit_code;
  const char* line;
};

class PanelOnWaylandWithoutLayerShellTest : public ::testing::TestWithParam<WithoutLayerShellCase> {
};

TEST_P(PanelOnWaylandWithoutLayerShellTest, SaysSoInOneLine) {
  WaylandSession session(Compositor::kWeston);
  ASSERT_TRUE(session.ok()) << session.error();
  const std::filesystem::path card =
      std::filesystem::temp_directory_path() / ("panel-weston-" + std::to_string(getpid()));
  std::vector<std::string> args{PANEL_BINARY, "--no-demo-show", "--exit-after",
                                "1500",       "--storage-card", card.string()};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  Process panel =
      session.Start(args, {{"PANEL_INSTANCE_NAMESPACE", "panel-weston-" + std::to_string(getpid())},
                           {"DISPLAY", ":64998"}});
  EXPECT_EQ(panel.WaitForExit(kWaitLimit), GetParam().exit_code) << panel.Stderr();
  const std::string output = panel.Stderr();
  const std::size_t at = output.find(GetParam().line);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find("layer shell", at + std::strlen(GetParam().line)), std::string::npos)
      << output;
  std::filesystem::remove_all(card);
}

INSTANTIATE_TEST_SUITE_P(
    , PanelOnWaylandWithoutLayerShellTest,
    ::testing::Values(WithoutLayerShellCase{"Auto", {}, 0, "offers no layer shell"},
                      WithoutLayerShellCase{
                          "AskedFor",
                          {"--screen", "wayland"},
                          1,
                          "panel: screen driver \"wayland\" cannot run: the Wayland "
                          "compositor offers no layer shell"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wayland_test
