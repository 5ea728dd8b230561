// The real `panel` program on a Wayland touch screen: fingers (wl_touch) on its layer surface,
// put there by a compositor of the tests' own (no compositor in Debian takes touches without a
// touch device). What the panel sends to the simulated box comes from its packet log.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "desktop/desktop_session.h"
#include "desktop/packet_log.h"
#include "support/key_feed.h"
#include "support/temp_directory.h"
#include "wayland/touch_compositor.h"

namespace wayland_test {
namespace {

using desktop_test::FindPacket;
using desktop_test::IsStatusPacket;
using desktop_test::kTouchRelease;
using desktop_test::kWaitLimit;
using desktop_test::Packet;
using desktop_test::Process;
using desktop_test::ReadPackets;
using desktop_test::SentThreeStatusPackets;
using desktop_test::TypeMark;

constexpr Packet kPreset3Press{0xA5, 0xE3, 0x30, 0, 0, 0, 0x10, 0x10, 0, 0, 0, 0};
// 0x53's reply, which the box takes once the panel shows.
constexpr Packet kKey53Reply{0xA5, 0xE3, 0x30, 0, 0, 0, 0, 0, 0, 0x03, 0xA8, 0x30};
// 0x34's reply with the navigation program not in front: a mark in the packet log.
constexpr Packet kKey34Reply{0xA5, 0xE3, 0x30, 0, 0, 0, 0, 0, 0, 0x02, 0x28, 0x30};
// Preset 3, and a place on another button (preset 1).
constexpr double kPreset3X = 350, kPreset3Y = 320;
constexpr double kPreset1X = 120, kPreset1Y = 320;

class PanelTouchOnWaylandTest : public ::testing::Test {
 protected:
  explicit PanelTouchOnWaylandTest(ProtocolVersions versions = {}) : compositor_(versions) {}
  void SetUp() override {
    ASSERT_TRUE(compositor_.ok()) << compositor_.error();
    packet_log_ = folder_.path() + "/packets.txt";
    keys_.emplace(folder_.path() + "/keys");
    // 0x53 from --type, three seconds after the start: the panel shows and gets the keyboard.
    panel_ = Process({PANEL_BINARY, "--screen", "wayland", "--no-demo-show", "--storage-card",
                      folder_.path() + "/card", "--packet-log", packet_log_, "--type", "s",
                      "--keys-from", keys_->path()},
                     {{"WAYLAND_DISPLAY", compositor_.socket()},
                      {"DISPLAY", ""},
                      {"XDG_RUNTIME_DIR", folder_.path()},
                      {"PANEL_INSTANCE_NAMESPACE", "panel-touch-" + std::to_string(getpid())}});
    ASSERT_TRUE(
        compositor_.WaitUntil([&] { return SentThreeStatusPackets(packet_log_); }, kWaitLimit))
        << panel_.Stderr();
    ASSERT_TRUE(compositor_.WaitUntil([&] { return compositor_.LayerSurfaceShows(); }, kWaitLimit))
        << "the panel did not show\n"
        << panel_.Stderr();
    ASSERT_TRUE(WaitForPacket(kKey53Reply)) << panel_.Stderr();
  }
  void TearDown() override {
    panel_ = Process();
    keys_.reset();
  }

  // The factory side's key, through the demo keyboard of the simulated box.
  void PressKey(char key) const { keys_->Press(key); }

  bool WaitForPacket(const Packet& wanted) {
    return compositor_.WaitUntil(
        [&] { return FindPacket(packet_log_, wanted) < ReadPackets(packet_log_).size(); },
        kWaitLimit);
  }

  // Types 0x34 and waits for its reply: the reply's index in the packet log. A reply that
  // finds the two-packet queue full (a release and a held button's repeat) is dropped, so a
  // mark that gets none is typed again.
  std::size_t Mark() {
    const std::optional<std::size_t> mark =
        TypeMark([&] { compositor_.TypeKey('3'); },
                 [&](const std::function<bool()>& condition) {
                   return compositor_.WaitUntil(condition, std::chrono::seconds(2));
                 },
                 packet_log_, kKey34Reply, ReadPackets(packet_log_).size());
    if (!mark) ADD_FAILURE() << "no reply to 0x34";
    return mark.value_or(0);
  }

  // Waits for a touch release at or after `from`: its index, or the log's length when none
  // came. A release is waited for, not marked: a typed key reaches the simulated box at once,
  // while a touch goes through the panel's message queue, so a mark's reply may overtake it.
  std::size_t WaitForRelease(std::size_t from) {
    const auto released = [&] {
      return FindPacket(packet_log_, kTouchRelease, from) < ReadPackets(packet_log_).size();
    };
    if (!compositor_.WaitUntil(released, kWaitLimit)) {
      ADD_FAILURE() << "no release after packet " << from;
    }
    return FindPacket(packet_log_, kTouchRelease, from);
  }

  // What the panel sent in [from, to), status packets aside.
  std::vector<Packet> SentBetween(std::size_t from, std::size_t to) const {
    const std::vector<Packet> packets = ReadPackets(packet_log_);
    to = std::min(to, packets.size());
    std::vector<Packet> sent(packets.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                             packets.begin() + static_cast<std::ptrdiff_t>(to));
    sent.erase(std::remove_if(sent.begin(), sent.end(), IsStatusPacket), sent.end());
    return sent;
  }

  TouchCompositor compositor_;
  TempDirectory folder_;
  std::string packet_log_;
  std::optional<KeyFeed> keys_;
  Process panel_;
};

// A held button's press repeats until its release.
bool OnlyPressesOfPreset3(const std::vector<Packet>& sent) {
  return !sent.empty() &&
         std::all_of(sent.begin(), sent.end(), [](const Packet& p) { return p == kPreset3Press; });
}

TEST_F(PanelTouchOnWaylandTest, AFingerPressesAndLiftsAButtonAndASecondFingerIsNotThePanels) {
  const std::size_t from = ReadPackets(packet_log_).size();
  compositor_.TouchDown(0, kPreset3X, kPreset3Y);
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << panel_.Stderr();
  // A second finger on another button while the first is down: neither its press nor its
  // lift reaches the panel.
  compositor_.TouchDown(1, kPreset1X, kPreset1Y);
  compositor_.TouchMotion(1, kPreset1X + 5, kPreset1Y);
  compositor_.TouchUp(1);
  const std::size_t second_lifted = Mark();
  EXPECT_TRUE(OnlyPressesOfPreset3(SentBetween(from, second_lifted)))
      << ::testing::PrintToString(SentBetween(from, second_lifted));

  compositor_.TouchUp(0);
  const std::vector<Packet> sent = SentBetween(second_lifted + 1, WaitForRelease(second_lifted));
  EXPECT_TRUE(sent.empty() || OnlyPressesOfPreset3(sent)) << ::testing::PrintToString(sent);
}

TEST_F(PanelTouchOnWaylandTest, AMousePressWhileAFingerIsDownIsNotThePanels) {
  const std::size_t from = ReadPackets(packet_log_).size();
  compositor_.TouchDown(0, kPreset3X, kPreset3Y);
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << panel_.Stderr();
  compositor_.MousePress(kPreset1X, kPreset1Y);
  compositor_.MouseRelease();
  const std::size_t clicked = Mark();
  EXPECT_TRUE(OnlyPressesOfPreset3(SentBetween(from, clicked)))
      << ::testing::PrintToString(SentBetween(from, clicked));
  compositor_.TouchUp(0);
  const std::vector<Packet> sent = SentBetween(clicked + 1, WaitForRelease(clicked));
  EXPECT_TRUE(sent.empty() || OnlyPressesOfPreset3(sent)) << ::testing::PrintToString(sent);
}

TEST_F(PanelTouchOnWaylandTest, ATouchTheCompositorCancelsIsLifted) {
  const std::size_t from = ReadPackets(packet_log_).size();
  compositor_.TouchDown(0, kPreset3X, kPreset3Y);
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << panel_.Stderr();
  compositor_.TouchCancel();
  const std::size_t cancelled = WaitForRelease(from);
  EXPECT_TRUE(OnlyPressesOfPreset3(SentBetween(from, cancelled)))
      << ::testing::PrintToString(SentBetween(from, cancelled));
  // A lift after the cancel is no second release.
  compositor_.TouchUp(0);
  EXPECT_EQ(SentBetween(cancelled + 1, Mark()), std::vector<Packet>{});
}

TEST_F(PanelTouchOnWaylandTest, APanelHiddenUnderTheFingerKeepsAnEmptySurfaceUntilTheLift) {
  compositor_.TouchDown(0, kPreset3X, kPreset3Y);
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << panel_.Stderr();
  compositor_.TypeKey('x');  // 0x3A: blank and hide
  // Hidden: the surface stays for the lift, but takes no input.
  ASSERT_TRUE(
      compositor_.WaitUntil([&] { return !compositor_.LayerSurfaceTakesInput(); }, kWaitLimit))
      << "the panel did not hide under the finger\n"
      << panel_.Stderr();
  EXPECT_TRUE(compositor_.HasLayerSurface());
  // The lift goes to the panel's surface, which then goes. (Its release packet is not looked
  // for: hidden, the panel sends one packet each 300 ms poll while the held press repeats
  // every 270 ms, so its two-packet queue may be full at the lift and drop the release, as it
  // is made to.)
  compositor_.TouchUp(0);
  EXPECT_TRUE(compositor_.WaitUntil([&] { return !compositor_.HasLayerSurface(); }, kWaitLimit))
      << "the hidden panel's surface stayed after the lift";
}

// The button left of preset 3 (preset 2), and its press.
constexpr double kPreset2X = 250, kPreset2Y = 320;
constexpr Packet kPreset2Press{0xA5, 0xE3, 0x30, 0, 0, 0, 0x10, 0x20, 0, 0, 0, 0};

// A press whose touch screen or surface goes ends there: the next finger presses another
// button. (A press that stayed would repeat for ever and take no other; its release packet is
// not looked for: the held button repeats, and the two-packet queue may be full at the
// release and drop it, as it is made to.)
TEST_F(PanelTouchOnWaylandTest, ATouchScreenUnpluggedUnderTheFingerEndsItsPress) {
  compositor_.TouchDown(0, kPreset3X, kPreset3Y);
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << panel_.Stderr();
  compositor_.UnplugTouchScreen();
  Mark();  // the panel has let go of the touch screen
  compositor_.PlugInTouchScreen();
  ASSERT_TRUE(compositor_.WaitUntil([&] { return compositor_.ClientHasTouch(); }, kWaitLimit));
  compositor_.TouchDown(0, kPreset2X, kPreset2Y);
  EXPECT_TRUE(WaitForPacket(kPreset2Press))
      << "the press outlived its touch screen: the next finger's press was dropped";
  compositor_.TouchUp(0);
}

TEST_F(PanelTouchOnWaylandTest, ASurfaceTheCompositorClosesUnderTheFingerEndsItsPress) {
  compositor_.TouchDown(0, kPreset3X, kPreset3Y);
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << panel_.Stderr();
  const int made = compositor_.LayerSurfacesMade();
  compositor_.CloseLayerSurface();  // as when its output goes
  // The panel still shows: a new surface comes.
  ASSERT_TRUE(compositor_.WaitUntil(
      [&] { return compositor_.LayerSurfacesMade() > made && compositor_.LayerSurfaceShows(); },
      kWaitLimit))
      << panel_.Stderr();
  compositor_.TouchDown(1, kPreset2X, kPreset2Y);
  EXPECT_TRUE(WaitForPacket(kPreset2Press))
      << "the press outlived its surface: the next finger's press was dropped";
  compositor_.TouchUp(1);
  EXPECT_EQ(compositor_.protocol_error(), "");
}

TEST_F(PanelTouchOnWaylandTest, APanelHiddenBeforeItsNewSurfaceIsConfiguredShowsNothingOnIt) {
  // A press, then a new surface the compositor has not answered yet (it closed the old one).
  compositor_.TouchDown(0, kPreset3X, kPreset3Y);
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << panel_.Stderr();
  compositor_.HoldConfigures(true);
  const int made = compositor_.LayerSurfacesMade();
  compositor_.CloseLayerSurface();
  ASSERT_TRUE(
      compositor_.WaitUntil([&] { return compositor_.LayerSurfacesMade() > made; }, kWaitLimit))
      << panel_.Stderr();
  PressKey('x');  // 0x3A: blank and hide
  // The unconfigured surface goes without a picture on it (wlroots ends a client that attaches
  // one before the first configure).
  EXPECT_TRUE(compositor_.WaitUntil(
      [&] { return !compositor_.HasLayerSurface() || !compositor_.protocol_error().empty(); },
      kWaitLimit))
      << panel_.Stderr();
  EXPECT_EQ(compositor_.protocol_error(), "");
  compositor_.HoldConfigures(false);
  compositor_.TouchUp(0);
}

TEST_F(PanelTouchOnWaylandTest, ATapOnTheStripWhileTheFullPanelIsOnItsWayMeansTheStrip) {
  PressKey('m');  // 0x83: the strip, 320 x 59 at (240, 0)
  ASSERT_TRUE(
      compositor_.WaitUntil([&] { return compositor_.LayerSurfaceWidth() == 320; }, kWaitLimit));
  compositor_.HoldFrames(true);  // the compositor shows nothing new for a while
  PressKey('m');                 // the full panel, asked for but not shown yet
  ASSERT_TRUE(
      compositor_.WaitUntil([&] { return compositor_.LayerSurfaceWidth() == 800; }, kWaitLimit));
  // A tap at the strip's (220, 20), made on the strip the person still sees: the screen's
  // (460, 20), the button there on the full panel (not the one at (220, 20)).
  compositor_.TouchDown(0, 220, 20);
  compositor_.TouchUp(0);
  constexpr Packet kButtonAt460x20{0xA5, 0xE3, 0x30, 0, 0, 0, 0, 0x02, 0, 0, 0, 0};
  EXPECT_TRUE(WaitForPacket(kButtonAt460x20)) << "the tap was taken at the full panel's place";
  compositor_.HoldFrames(false);
}

// A compositor that offers an older seat (2) and layer shell (2), which have no release or
// destroy requests: the panel lets go of what it had without them.
class PanelTouchOnAnOlderCompositorTest : public PanelTouchOnWaylandTest {
 protected:
  PanelTouchOnAnOlderCompositorTest() : PanelTouchOnWaylandTest({.seat = 2, .layer_shell = 2}) {}
};

TEST_F(PanelTouchOnAnOlderCompositorTest, LettingGoOfTheTouchScreenAndEndingSpeakTheirVersion) {
  compositor_.UnplugTouchScreen();
  Mark();  // the panel still runs and answers
  panel_.Signal(SIGTERM);
  EXPECT_EQ(panel_.WaitForExit(kWaitLimit), 0) << panel_.Stderr();
  EXPECT_EQ(panel_.Stderr().find("lost the Wayland display"), std::string::npos) << panel_.Stderr();
}

}  // namespace
}  // namespace wayland_test
