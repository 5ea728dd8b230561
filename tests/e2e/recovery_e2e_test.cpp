// What outlives a moment of the panel's life: settings across a restart of the program, and
// the link across the box being unplugged and plugged in again.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/e2e_fixture.h"

namespace {

constexpr Packet kPreset3Press{0xA5, 0xE3, 0x30, 0x00, 0x00, 0x00, 0x10, 0x10, 0, 0, 0, 0};
constexpr Packet kTouchRelease{0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The two indicators: AUX at (176, 16), 52 x 14; USB at (269, 16), 72 x 14.
struct Indicators {
  std::vector<std::uint32_t> aux;
  std::vector<std::uint32_t> usb;
  bool operator==(const Indicators&) const = default;
};

// Both indicators are cut from one screenshot, so a pair never mixes two moments. The corners
// given to Region are inclusive: 176 to 176 + 51 is 52 columns.
Indicators IndicatorsOnScreen() {
  const ScreenShot screen;
  return {screen.Region(176, 16, 176 + 51, 16 + 13), screen.Region(269, 16, 269 + 71, 16 + 13)};
}

// A file that can't be opened reads as an empty string, so a poll can call this before the file
// exists.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

using RecoveryE2eTest = E2eTest;

TEST_F(RecoveryE2eTest, SettingsToggledByTouchAreWrittenAndShownAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  const Indicators off = IndicatorsOnScreen();
  Tap(200, 20);  // AUX cell
  Tap(300, 20);  // USB cell
  Indicators on;
  // The lambda refills `on` at each poll and needs both indicators changed in the same shot. What
  // it holds at the end is the picture expected after the restart.
  EXPECT_TRUE(PollUntil([&] {
    on = IndicatorsOnScreen();
    return on.aux != off.aux && on.usb != off.usb;
  })) << "the indicators did not change";

  const std::filesystem::path file = storage_card_ / "qvSET.DAT";
  // Waiting for the file before StopPanel means the restart begins with both toggles already seen
  // on disk.
  EXPECT_TRUE(PollUntil([&] { return FileText(file) == "UA00"; }, kSettingsWait))
      << "settings file holds '" << FileText(file) << "'";

  StopPanel();
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  EXPECT_EQ(app_->settings.aux_mode, 1);
  EXPECT_EQ(app_->settings.usb_mode, 1);
  EXPECT_TRUE(PollUntil([&] { return IndicatorsOnScreen() == on; }))
      << "the indicators after the restart are not those of the modes set before";
}

TEST_F(RecoveryE2eTest, UnpluggedBoxComesBackWithTheMirrorAndThePackets) {
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  box_->Unplug();
  // Long enough for several failed reconnects.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(box_->is_open());
  // Counted before Replug, so the search below can't be satisfied by a packet logged earlier.
  const std::size_t before_replug = box_->Packets().size();
  box_->Replug();
  EXPECT_TRUE(PollUntil([this] { return box_->is_open(); })) << "never reopened";

  TouchDown(350, 320);
  std::optional<std::size_t> press;
  EXPECT_TRUE(PollUntil([&] {
    return (press = FindPacket(box_->Packets(), kPreset3Press, before_replug)).has_value();
  }));
  // The finger is lifted even when no press was found; only then does the ASSERT stop the test,
  // before `*press` is used.
  TouchUp(350, 320);
  ASSERT_TRUE(press.has_value()) << "no press packet after the replug";
  EXPECT_TRUE(PollUntil(
      [&] { return FindPacket(box_->Packets(), kTouchRelease, *press + 1).has_value(); }));

  const auto [before, after] = SeekOnTheUnit();
  // If the seek left the main lines alike, an old picture would pass as a mirror that came back.
  ASSERT_TRUE(MainLinesDiffer(before, after));
  EXPECT_TRUE(PollUntil([&] { return MirrorShows(ScreenShot(), after, kPanelMirror); }))
      << "the mirror did not come back";
}

}  // namespace
