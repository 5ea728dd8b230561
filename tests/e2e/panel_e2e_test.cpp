// The panel end to end: both threads on the real clock against the simulated box, touched
// the way SDL touches it, watched on the screen and in the box's packet log.

#include <gtest/gtest.h>

#include "support/e2e_fixture.h"

namespace {

constexpr Packet kPreset3Press{0xA5, 0xE3, 0x30, 0x00, 0x00, 0x00, 0x10, 0x10, 0, 0, 0, 0};
constexpr Packet kTouchRelease{0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Hidden panel, USB and AUX modes 0.
constexpr Packet kHiddenStatus{0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xAD, 0x30};

constexpr std::uint32_t kBigClockColour = 0xB03030;  // (176, 48, 48)
constexpr std::uint8_t kStandbyKey = 0x81;

using PanelE2eTest = E2eTest;

TEST_F(PanelE2eTest, ShowKeyBringsThePanelAndTheMirrorFollowsTheFactoryDisplay) {
  // Before the key the launcher has the screen.
  EXPECT_EQ(GetForegroundWindow(), launcher_);
  EXPECT_TRUE(ScreenShot().AllOf(0, 0, 799, 479, kLauncherFill));
  ASSERT_NO_FATAL_FAILURE(ShowPanel());

  const auto [before, after] = SeekOnTheUnit();
  ASSERT_TRUE(MainLinesDiffer(before, after));
  EXPECT_TRUE(PollUntil([&] { return MirrorShows(ScreenShot(), after, kPanelMirror); }))
      << "the new station never reached the screen";
  // The whole visible display, not just the line that changed.
  EXPECT_TRUE(PollUntil([this] {
    return MirrorShows(ScreenShot(), box_->Display(), kPanelMirror, kPanelMirror.first_row,
                       kPanelMirror.last_row);
  }));
}

TEST_F(PanelE2eTest, PresetTouchSendsPressAndReleaseAndTheUnitRecallsTheStation) {
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  const int preset3 = box_->Unit().preset_frequency_khz(sim::Band::kFm, 3);
  ASSERT_NE(box_->Unit().frequency_khz(), preset3);
  const sim::MonoDisplay before = box_->Display();

  TouchDown(350, 320);
  std::optional<std::size_t> press;
  EXPECT_TRUE(PollUntil(
      [&] { return (press = FindPacket(box_->Packets(), kPreset3Press)) != std::nullopt; }));
  TouchUp(350, 320);
  ASSERT_TRUE(press.has_value()) << "no press packet of preset 3";
  EXPECT_TRUE(PollUntil([&] {
    return FindPacket(box_->Packets(), kTouchRelease, *press + 1).has_value();
  })) << "no release packet after the press";

  EXPECT_TRUE(PollUntil([&] { return box_->Unit().frequency_khz() == preset3; }));
  const sim::MonoDisplay recalled = box_->Display();
  EXPECT_TRUE(MainLinesDiffer(before, recalled));
  EXPECT_TRUE(PollUntil([&] { return MirrorShows(ScreenShot(), recalled, kPanelMirror); }))
      << "the recalled station never reached the screen";
  // One press: the unit recalled, it did not store.
  EXPECT_EQ(FindPacket(box_->Packets(), kPreset3Press, *press + 1), std::nullopt);
}

TEST_F(PanelE2eTest, ScreenCellSwitchesToTheStripAndItsRightHalfBringsThePanelBack) {
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  Tap(400, 20);
  // The strip: 320 x 59 at x 240 over the launcher, mirroring the middle band of the display.
  const auto strip_shown = [this] {
    const ScreenShot screen;
    return screen.AllOf(0, 0, 239, 479, kLauncherFill) &&
           screen.AllOf(560, 0, 799, 479, kLauncherFill) &&
           screen.AllOf(240, 59, 559, 479, kLauncherFill) &&
           screen.CountOf(240, 0, 559, 58, kLauncherFill) == 0 &&
           MirrorShows(screen, box_->Display(), kStripMirror);
  };
  EXPECT_TRUE(PollUntil(strip_shown)) << "no strip";
  EXPECT_TRUE(PanelInFront());

  Tap(240 + 200, 20);
  EXPECT_TRUE(PollUntil([this] {
    return ScreenShot().CountOf(0, 0, 799, 479, kLauncherFill) == 0 && PanelMirrorsTheUnit();
  })) << "the full panel did not come back";
  EXPECT_TRUE(PanelInFront());
}

TEST_F(PanelE2eTest, StandbyKeyShowsTheBigClockAndATouchWakesThePanel) {
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  ASSERT_TRUE(box_->QueueKeyCode(kStandbyKey));
  const auto big_clock_shown = [] {
    const ScreenShot screen;
    return screen.CountOf(235, 170, 534, 275, kBigClockColour) > 0 &&
           screen.CountOf(0, 0, 799, 479, kBigClockColour) ==
               screen.CountOf(235, 170, 534, 275, kBigClockColour) &&
           screen.CountOf(0, 0, 799, 479, kMirrorColour) == 0;
  };
  EXPECT_TRUE(PollUntil(big_clock_shown)) << "no big clock, or the mirror still shows";
  EXPECT_TRUE(PanelInFront());

  Tap(400, 425);  // between the button rows: the touch only wakes the panel
  EXPECT_TRUE(PollUntil([this] {
    return PanelMirrorsTheUnit() && ScreenShot().CountOf(0, 0, 799, 479, kBigClockColour) == 0;
  })) << "the panel did not wake";
  EXPECT_TRUE(PanelInFront());
}

TEST_F(PanelE2eTest, NaviPressAndReleaseHandTheScreenBackToWhatLiesBehind) {
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  const std::size_t shown_at = box_->Packets().size();
  Tap(100, 20);
  EXPECT_TRUE(PollUntil([this] {
    return !IsWindowVisible(app_->main_window) && GetForegroundWindow() == launcher_ &&
           ScreenShot().AllOf(0, 0, 799, 479, kLauncherFill);
  })) << "the panel kept the screen";

  // NAVI carries no button: a release but no press; then the box hears three times that the
  // panel is hidden.
  EXPECT_TRUE(PollUntil([&] {
    const std::vector<sim::LoggedPacket> log = box_->Packets();
    std::optional<std::size_t> at = FindPacket(log, kTouchRelease, shown_at);
    for (int i = 0; i < 3 && at.has_value(); ++i) at = FindPacket(log, kHiddenStatus, *at + 1);
    return at.has_value();
  })) << "no release and hidden-panel status packets";
  const std::vector<sim::LoggedPacket> log = box_->Packets();
  const std::size_t release = *FindPacket(log, kTouchRelease, shown_at);
  for (std::size_t i = shown_at; i < log.size(); ++i) {
    EXPECT_EQ(sim::ClassifyPacket(log[i].bytes),
              i == release ? sim::PacketKind::kTouchRelease : sim::PacketKind::kStatus)
        << "packet " << i;
  }
  EXPECT_EQ(ScreenShot().CountOf(0, 0, 799, 479, kMirrorColour), 0);
}

}  // namespace
