// The real `panel` program on the Wayland desktops car computers run (labwc 0.8 and sway 1.10
// from Debian 13, sway 1.7 from Debian 12), headless, beside a real native Wayland program
// titled "Atlan": what the screen shows is read back through the compositor's screen-copy
// protocol (grim), what the panel sends to the simulated box from its packet log. The seat has
// no keyboard unless a case says so, as a car computer's touch screen: the factory side's key
// codes come from the panel's --keys-from FIFO, which the test writes when it chooses; the
// keys that act only while the panel is in front (0x3A, 0x83, 0x82, 0x56) show what the panel
// takes for "in front".

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>

#include "desktop/packet_log.h"
#include "support/key_feed.h"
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

constexpr Compositor kCarCompositors[] = {Compositor::kLabwcDebian13, Compositor::kSwayDebian13,
                                          Compositor::kSway};
// Those that activate another program while the panel's surface shows, when asked through the
// foreign-toplevel protocol or tapped: sway 1.7 does not.
constexpr Compositor kActivatingCompositors[] = {Compositor::kLabwcDebian13,
                                                 Compositor::kSwayDebian13};

struct Point {
  int x;
  int y;
};

// A compositor with "Atlan" full screen, and the panel's folders; the seat as `seat` says.
class PanelOnWaylandBed : public ::testing::Test {
 protected:
  PanelOnWaylandBed(Compositor compositor, Seat seat) : session_(compositor, 800, 480, seat) {}
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpBed()); }
  void TearDown() override { TearDownBed(); }

  void SetUpBed() {
    ASSERT_TRUE(session_.ok()) << session_.error();
    navigation_ = session_.StartStandIn("Atlan", kNavigationColour, "NavigationStandIn");
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }))
        << navigation_.Stderr();
    ASSERT_TRUE(session_.WaitUntil([&] {
      return ScreenShows(kNavigationColour, {{400, 240}});
    })) << "the navigation program is not on the screen";
    card_ =
        std::filesystem::temp_directory_path() / ("panel-wayland-card-" + std::to_string(getpid()));
    std::filesystem::create_directories(card_);
    std::filesystem::permissions(card_, std::filesystem::perms::owner_all);
    packet_log_ = (card_ / "packets.txt").string();
    keys_.emplace((card_ / "keys").string());
  }
  void TearDownBed() {
    panel_ = Process();
    keys_.reset();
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
    args.insert(args.end(), {"--packet-log", packet_log_, "--keys-from", keys_->path()});
    args.insert(args.end(), options.begin(), options.end());
    panel_ = session_.Start(args, PanelEnvironment());
    ASSERT_TRUE(session_.WaitUntil([&] { return SentThreeStatusPackets(packet_log_); }))
        << "the panel did not send its three status packets\n"
        << panel_.Stderr();
  }

  // The factory side's key, through the demo keyboard of the simulated box.
  void PressKey(char key) const { keys_->Press(key); }

  // Presses `key` and waits for `reply` to reach the box after what it has had so far.
  bool PressKeyFor(char key, const Packet& reply) {
    const std::size_t from = ReadPackets(packet_log_).size();
    PressKey(key);
    return WaitForPacket(reply, from);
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
  bool ShowsFullPanelOver(std::uint32_t colour) {
    return ScreenShows(colour, {{2, 2}, {400, 30}, {400, 240}, {797, 477}}, false);
  }
  bool ShowsStripOver(std::uint32_t colour) {
    return ScreenShows(colour, {{400, 240}, {239, 30}, {560, 30}, {400, 59}}) &&
           ScreenShows(colour, {{240, 0}, {400, 30}, {559, 58}}, false);
  }

  // 0x53: the full panel covers the navigation program.
  void ShowPanel(std::uint32_t under = kNavigationColour) {
    PressKey('s');
    ASSERT_TRUE(session_.WaitUntil([&] { return ShowsFullPanelOver(under); }))
        << "the panel did not appear\n"
        << panel_.Stderr();
  }

  // Another program, activated by the compositor as the newest, and on the screen: sway
  // places it (floating) after it activated it, and may activate it once more then.
  Process StartOther() {
    Process other = session_.StartStandIn("Other", kOtherColour);
    EXPECT_TRUE(session_.WaitUntil([&] {
      return session_.IsActivated("Other") && ScreenShows(kOtherColour, {{400, 240}});
    })) << other.Stderr();
    return other;
  }

  WaylandSession session_;
  Process navigation_;
  std::filesystem::path card_;
  std::string packet_log_;
  std::optional<KeyFeed> keys_;
  Process panel_;
};

// The compositor a test's parameter names: alone, or first of a case.
Compositor CompositorOf(Compositor compositor) { return compositor; }
template <class Case>
Compositor CompositorOf(const std::tuple<Compositor, Case>& param) {
  return std::get<0>(param);
}

// A bed on the compositor the test's parameter names, its seat as `kSeat`.
template <class Param, Seat kSeat = Seat::kNoKeyboard>
class PanelOnWaylandBedTest : public PanelOnWaylandBed,
                              public ::testing::WithParamInterface<Param> {
 protected:
  PanelOnWaylandBedTest() : PanelOnWaylandBed(CompositorOf(this->GetParam()), kSeat) {}
};

// The table of cases, run on each compositor with a seat without a keyboard.
class PanelOnWaylandTest : public PanelOnWaylandBedTest<Compositor> {};

TEST_P(PanelOnWaylandTest, HiddenAtStartSoTheOtherProgramShowsAndStaysActive) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  EXPECT_TRUE(ScreenShows(kNavigationColour, {{2, 2}, {400, 30}, {400, 240}, {797, 477}}));
  EXPECT_TRUE(session_.IsActivated("Atlan"));
}

TEST_P(PanelOnWaylandTest, ShownInFrontAsPanelAndStripThenHidden) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  PressKey('m');  // 0x83 in front: the strip
  EXPECT_TRUE(session_.WaitUntil([&] { return ShowsStripOver(kNavigationColour); }))
      << "no 320 x 59 strip at (240, 0) over the navigation program";
  PressKey('x');  // 0x3A in front: blank and hide
  EXPECT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{240, 0}, {400, 30}, {559, 58}});
  })) << "hiding the panel did not uncover the navigation program";
}

TEST_P(PanelOnWaylandTest, ShowOrHideKeyHidesThePanelInFront) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  PressKey('h');  // 0x82 in front: blank and hide
  EXPECT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{2, 2}, {400, 30}, {400, 240}, {797, 477}});
  })) << "0x82 did not hide the panel in front";
}

// A program the compositor activates after the panel came in front takes the front: 0x56 and
// 0x34 see whether it is the navigation program, and 0x56 leaves the panel shown. The program
// activated is one that was not active before (labwc reports no activation of the program it kept
// activated under the panel).
struct ActivatedCase {
  const char* name;
  const char* activated;
  std::uint8_t reply_56;
  std::uint8_t reply_34;
};

class PanelOnWaylandActivatedTest
    : public PanelOnWaylandBedTest<std::tuple<Compositor, ActivatedCase>> {};

TEST_P(PanelOnWaylandActivatedTest, TakesTheFrontFromThePanel) {
  const ActivatedCase& c = std::get<1>(GetParam());
  Process other = StartOther();
  if (c.activated == std::string("Other")) {
    session_.Activate("Atlan");
    ASSERT_TRUE(session_.WaitUntil([&] {
      return session_.IsActivated("Atlan") && ScreenShows(kNavigationColour, {{400, 240}});
    }));
  }
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  const std::uint32_t under =
      c.activated == std::string("Other") ? kNavigationColour : kOtherColour;
  ASSERT_NO_FATAL_FAILURE(ShowPanel(under));

  session_.Activate(c.activated);
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated(c.activated); }));
  EXPECT_TRUE(PressKeyFor('n', KeyGroupReply(c.reply_56))) << panel_.Stderr();
  EXPECT_TRUE(PressKeyFor('3', KeyGroupReply(c.reply_34))) << panel_.Stderr();
  // 0x56 hides the panel only in front, before 0x34's reply went out.
  EXPECT_TRUE(
      ShowsFullPanelOver(c.activated == std::string("Other") ? kOtherColour : kNavigationColour))
      << "0x56 took the panel for the one in front\n"
      << panel_.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    , PanelOnWaylandActivatedTest,
    ::testing::Combine(::testing::ValuesIn(kActivatingCompositors),
                       ::testing::Values(ActivatedCase{"Navigation", "Atlan", 0xB8, 0x08},
                                         ActivatedCase{"OtherProgram", "Other", 0x88, 0x28})),
    [](const auto& info) {
      return std::string(NameOf(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

class PanelOnWaylandActivatingTest : public PanelOnWaylandBedTest<Compositor> {};

TEST_P(PanelOnWaylandActivatingTest, TapOnTheStripBringsThePanelInFrontAgain) {
  // The seat's pointer is there before the panel starts, out of the way of the screen checks.
  session_.MovePointer(799, 479);
  Process other = StartOther();
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel(kOtherColour));
  PressKey('m');
  ASSERT_TRUE(session_.WaitUntil([&] { return ShowsStripOver(kOtherColour); }));
  session_.Activate("Atlan");
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }));
  ASSERT_TRUE(PressKeyFor('n', KeyGroupReply(0xB8))) << "the panel stayed in front";

  // A tap on the strip's left half hides the panel when it is in front: the tap brings it.
  session_.Press(250, 10);
  session_.Release(250, 10);
  session_.MovePointer(799, 479);
  EXPECT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{240, 0}, {400, 30}, {559, 58}});
  })) << "the tapped panel did not come in front";
}

TEST_P(PanelOnWaylandActivatingTest, SecondCopyBringsTheFirstForward) {
  Process other = StartOther();
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel(kOtherColour));
  session_.Activate("Atlan");
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }));

  ASSERT_TRUE(PressKeyFor('n', KeyGroupReply(0xB8))) << "the panel stayed in front";

  Process second = session_.Start(PanelArguments(), PanelEnvironment());
  EXPECT_EQ(second.WaitForExit(std::chrono::seconds(10)), 0) << second.Stderr();
  // In front again: 0x56 says the navigation program is not, and hides the panel.
  EXPECT_TRUE(PressKeyFor('n', KeyGroupReply(0x88))) << panel_.Stderr();
  EXPECT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{2, 2}, {400, 30}, {400, 240}, {797, 477}});
  })) << "the first copy did not come forward";
}

INSTANTIATE_TEST_SUITE_P(, PanelOnWaylandActivatingTest,
                         ::testing::ValuesIn(kActivatingCompositors),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// 0x56 and 0x34 see which program the compositor has made active while the panel is hidden.
struct InFrontCase {
  const char* name;
  bool other_program_active;
  std::uint8_t reply_56;
  std::uint8_t reply_34;
};

class PanelOnWaylandKeysTest : public PanelOnWaylandBedTest<std::tuple<Compositor, InFrontCase>> {};

TEST_P(PanelOnWaylandKeysTest, SeeWhetherTheNavigationIsInFront) {
  const InFrontCase& c = std::get<1>(GetParam());
  Process other;
  if (c.other_program_active) other = StartOther();
  ASSERT_EQ(session_.IsActivated("Atlan"), !c.other_program_active);
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  EXPECT_TRUE(PressKeyFor('n', KeyGroupReply(c.reply_56))) << panel_.Stderr();
  EXPECT_TRUE(PressKeyFor('3', KeyGroupReply(c.reply_34))) << panel_.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    , PanelOnWaylandKeysTest,
    ::testing::Combine(::testing::ValuesIn(kCarCompositors),
                       ::testing::Values(InFrontCase{"NavigationActive", false, 0xB8, 0x08},
                                         InFrontCase{"OtherProgramActive", true, 0x88, 0x28})),
    [](const auto& info) {
      return std::string(NameOf(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

// The navigation program of another name, named by --navigation-window by its title or its
// app id; the program titled "Atlan" is then just another program.
struct NamedNavigationCase {
  const char* name;
  const char* option;
  bool named_program_active;
  std::uint8_t reply_56;
};

class PanelOnWaylandNamedNavigationTest
    : public PanelOnWaylandBed,
      public ::testing::WithParamInterface<NamedNavigationCase> {
 protected:
  PanelOnWaylandNamedNavigationTest() : PanelOnWaylandBed(Compositor::kSway, Seat::kNoKeyboard) {}
};

TEST_P(PanelOnWaylandNamedNavigationTest, SeesTheNamedProgramInFront) {
  Process maps = session_.StartStandIn("Maps", kOtherColour, "MapsApp");
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Maps"); })) << maps.Stderr();
  if (!GetParam().named_program_active) {
    session_.Activate("Atlan");
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }));
  }
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--navigation-window", GetParam().option}));
  EXPECT_TRUE(PressKeyFor('n', KeyGroupReply(GetParam().reply_56))) << panel_.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    , PanelOnWaylandNamedNavigationTest,
    ::testing::Values(NamedNavigationCase{"ByTitleActive", "Maps", true, 0xB8},
                      NamedNavigationCase{"ByTitleAtlanActive", "Maps", false, 0x88},
                      NamedNavigationCase{"ByAppIdActive", "app-id=MapsApp", true, 0xB8},
                      NamedNavigationCase{"ByAppIdAtlanActive", "app-id=MapsApp", false, 0x88}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PanelOnWaylandTest, NavigationWindowIsGoneOnceItsProgramEnds) {
  // 0x56 sees the navigation program in front while it runs, and not once it ended.
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_TRUE(PressKeyFor('n', KeyGroupReply(0xB8))) << panel_.Stderr();
  navigation_ = Process();
  ASSERT_TRUE(session_.WaitUntil([&] { return !session_.HasWindow("Atlan"); }));
  EXPECT_TRUE(PressKeyFor('n', KeyGroupReply(0x88))) << panel_.Stderr();
}

TEST_P(PanelOnWaylandTest, LosingTheCompositorEndsThePanelInOrderWithOneLineAndExitCodeOne) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  session_.KillCompositor();
  EXPECT_EQ(panel_.WaitForExit(kWaitLimit), 1) << panel_.Stderr();
  const std::string output = panel_.Stderr();
  const std::string line = "panel: lost the Wayland display \"" + session_.socket() + "\"\n";
  const std::size_t at = output.find(line);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find("lost", at + line.size()), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(, PanelOnWaylandTest, ::testing::ValuesIn(kCarCompositors),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// With a keyboard on the seat (a desktop, the demo): the panel in front holds it, so the demo
// keys typed reach it, and it lets it go to a program activated after it.
class PanelOnWaylandWithKeyboardTest : public PanelOnWaylandBedTest<Compositor, Seat::kKeyboard> {};

TEST_P(PanelOnWaylandWithKeyboardTest, TypedKeysReachThePanelInFront) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  session_.TypeKey('m');  // 0x83 typed in the panel: the strip
  EXPECT_TRUE(session_.WaitUntil([&] { return ShowsStripOver(kNavigationColour); }))
      << "the typed key did not reach the panel";
  PressKey('x');
  EXPECT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{240, 0}, {400, 30}, {559, 58}});
  })) << "0x3A did not hide the panel in front";
}

INSTANTIATE_TEST_SUITE_P(, PanelOnWaylandWithKeyboardTest, ::testing::ValuesIn(kCarCompositors),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// Held by the panel in front, the keyboard goes to a program activated after it where the
// compositor activates one over a surface that holds the keyboard: sway 1.10 (labwc keeps the
// keyboard with the panel and activates nothing until it hides).
class PanelOnWaylandKeyboardHandOverTest : public PanelOnWaylandWithKeyboardTest {};

TEST_P(PanelOnWaylandKeyboardHandOverTest, ProgramActivatedAfterThePanelTakesTheFront) {
  Process other = StartOther();
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel(kOtherColour));
  session_.Activate("Atlan");
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }))
      << "the compositor did not activate the program over the panel holding the keyboard";
  EXPECT_TRUE(PressKeyFor('n', KeyGroupReply(0xB8))) << panel_.Stderr();
}

INSTANTIATE_TEST_SUITE_P(, PanelOnWaylandKeyboardHandOverTest,
                         ::testing::Values(Compositor::kSwayDebian13),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// A press held on the panel while it shrinks or hides (sway 1.7, through the virtual pointer;
// with a keyboard, which sway 1.7 leaves with the panel's surface until the surface goes).
class PanelOnWaylandPressTest : public PanelOnWaylandBed {
 protected:
  PanelOnWaylandPressTest() : PanelOnWaylandBed(Compositor::kSway, Seat::kKeyboard) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SetUpBed());
    // The seat's pointer, there before the panel starts.
    session_.MovePointer(799, 479);
  }
};

TEST_F(PanelOnWaylandPressTest, PressWhosePanelShrinksBeforeTheLiftGetsItsReleaseAndNoMorePresses) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  session_.Press(350, 320);  // preset 3, held
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << "the press did not reach the panel";
  PressKey('m');  // 0x83 under the finger: the strip, away from it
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
  PressKey('3');  // 0x34
  ASSERT_TRUE(WaitForPacket(KeyGroupReply(0x28), release));
  const std::vector<Packet> packets = ReadPackets(packet_log_);
  EXPECT_EQ(std::find(packets.begin() + static_cast<std::ptrdiff_t>(release), packets.end(),
                      kPreset3Press),
            packets.end());
}

TEST_F(PanelOnWaylandPressTest, SurfaceOfAPanelHiddenUnderTheFingerStaysUntilTheLift) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  ASSERT_TRUE(session_.WaitUntil([&] { return !session_.IsActivated("Atlan"); }))
      << "the panel in front did not take the keyboard";
  session_.Press(350, 320);  // preset 3, held
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << "the press did not reach the panel";
  PressKey('x');  // 0x3A under the finger: blank and hide
  // (The compositor draws its pointer at the finger, so the point beside it is looked at.)
  ASSERT_TRUE(session_.WaitUntil([&] {
    return ScreenShows(kNavigationColour, {{340, 310}});
  })) << "the panel did not hide under the finger";
  // Nothing of the panel shows, but its surface, which sway 1.7 leaves the keyboard with,
  // stays for the lift (the compositor gives the keyboard back to the navigation program when
  // it goes).
  EXPECT_FALSE(session_.IsActivated("Atlan")) << "the surface went before the lift";
  session_.Release(350, 320);
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }))
      << "the hidden panel's surface stayed after the lift";
}

TEST_F(PanelOnWaylandPressTest, MessageBoxShowsAsAProgramOfItsOwnAndEndsWithThePanel) {
  // A skin bitmap that fails to load brings the app's box; the screen and keys go on.
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--missing-bitmap", "218"}));
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.HasWindow("Error"); })) << panel_.Stderr();
  ASSERT_NO_FATAL_FAILURE(ShowPanel());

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
