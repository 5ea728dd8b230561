// The real `panel` with `--scale fit --place centre` on a headless compositor of the Debian 13
// root whose screen (output) comes late, goes and comes back, scales or turns while the panel
// runs, as a car computer's screen does; wlr-randr changes it. The panel is measured in the
// output's logical pixels, the ones a layer surface is placed in, and shows on the output
// there is now. What shows is read with grim, in the output's own pixels.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/packet_log.h"
#include "desktop/scaled_screen.h"
#include "support/key_feed.h"
#include "support/temp_directory.h"
#include "wayland/wayland_session.h"

namespace wayland_test {
namespace {

using desktop_test::SentThreeStatusPackets;

constexpr std::uint32_t kNavigationColour = 0x1A6E30;

class PanelOnChangingScreensTest : public ::testing::TestWithParam<Compositor> {
 protected:
  PanelOnChangingScreensTest() : session_(GetParam()) {}

  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    navigation_ = session_.StartStandIn("Atlan", kNavigationColour, "NavigationStandIn");
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsActivated("Atlan"); }))
        << navigation_.Stderr();
    keys_.emplace(folder_.path() + "/keys");
  }
  void TearDown() override {
    panel_ = Process();
    keys_.reset();
  }

  // The panel, fitted in the middle unless `placement` says otherwise; it writes its unscaled
  // screen to screenshot() when it ends.
  void StartPanel(const std::vector<std::string>& placement = {"--scale", "fit", "--place",
                                                               "centre"}) {
    const std::string packet_log = folder_.path() + "/packets.txt";
    std::vector<std::string> args{
        PANEL_BINARY, "--no-demo-show", "--storage-card", folder_.path() + "/card", "--packet-log",
        packet_log,   "--keys-from",    keys_->path(),    "--screenshot",           screenshot()};
    args.insert(args.end(), placement.begin(), placement.end());
    panel_ = session_.Start(
        args, {{"PANEL_INSTANCE_NAMESPACE", "panel-screens-" + std::to_string(getpid())},
               {"XDG_RUNTIME_DIR", folder_.path()}});
    ASSERT_TRUE(session_.WaitUntil([&] { return SentThreeStatusPackets(packet_log); }))
        << panel_.Stderr();
  }
  std::string screenshot() const { return folder_.path() + "/unscaled.png"; }
  void PressKey(char key) const { keys_->Press(key); }

  // Whether a fresh screen of `width` x `height` shows the navigation program at each of
  // `navigation` and something else (the panel) at each of `panel`.
  bool Shows(int width, int height, std::initializer_list<std::pair<int, int>> navigation,
             std::initializer_list<std::pair<int, int>> panel) {
    session_.SetScreenSize(width, height);
    const std::vector<std::uint32_t> screen = session_.Screen();
    if (screen.empty()) return false;
    const auto at = [&](const std::pair<int, int>& p) {
      return screen[static_cast<std::size_t>(p.second * width + p.first)];
    };
    for (const auto& p : navigation) {
      if (at(p) != kNavigationColour) return false;
    }
    for (const auto& p : panel) {
      if (at(p) == kNavigationColour) return false;
    }
    return true;
  }

  WaylandSession session_;
  TempDirectory folder_;
  Process navigation_;
  std::optional<KeyFeed> keys_;
  Process panel_;
};

TEST_P(PanelOnChangingScreensTest, AScreenThatComesLaterGetsThePanelFittedToIt) {
  ASSERT_TRUE(session_.Randr({"--off"}));
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  PressKey('s');  // shown while there is no screen
  ASSERT_TRUE(session_.Randr({"--on", "--custom-mode", "1024x600"}));
  // fit: 1.25, 1000 x 600 in the middle, (12, 0) to (1012, 600).
  EXPECT_TRUE(session_.WaitUntil([&] {
    return Shows(1024, 600, {{5, 300}, {1019, 300}}, {{20, 5}, {500, 300}, {1005, 595}});
  })) << "the panel is not fitted to the screen that came\n"
      << panel_.Stderr();
}

TEST_P(PanelOnChangingScreensTest, AScaledScreenIsFittedInLogicalPixels) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  PressKey('s');
  ASSERT_TRUE(session_.WaitUntil([&] { return Shows(800, 480, {}, {{400, 240}}); }));
  // 2000 x 960 at scale 2 is 1000 x 480 logical: the panel at 1 in the middle, from 100 to
  // 900, drawn in the output's pixels from 200 to 1800.
  ASSERT_TRUE(session_.Randr({"--custom-mode", "2000x960", "--scale", "2"}));
  EXPECT_TRUE(session_.WaitUntil([&] {
    return Shows(2000, 960, {{150, 480}, {1850, 480}}, {{250, 480}, {1750, 480}});
  })) << "the panel is not fitted to the scaled screen's logical size\n"
      << panel_.Stderr();
}

TEST_P(PanelOnChangingScreensTest, ATurnedScreenIsFittedAsItStands) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  PressKey('s');
  ASSERT_TRUE(session_.WaitUntil([&] { return Shows(800, 480, {}, {{400, 240}}); }));
  // 800 x 480 turned by 90 degrees stands 480 x 800: the panel at 0.6, 480 x 288, in the
  // middle from y 256 to 544.
  ASSERT_TRUE(session_.Randr({"--transform", "90"}));
  EXPECT_TRUE(session_.WaitUntil([&] {
    return Shows(480, 800, {{240, 200}, {240, 600}}, {{240, 300}, {240, 500}});
  })) << "the panel is not fitted to the turned screen\n"
      << panel_.Stderr();
}

TEST_P(PanelOnChangingScreensTest, AScaledScreenShowsThePanelInItsOwnPixels) {
  // 1600 x 960 at scale 2: the panel at 1 covers it, each of its pixels a sharp 2 x 2 block.
  ASSERT_TRUE(session_.Randr({"--custom-mode", "1600x960", "--scale", "2"}));
  ASSERT_NO_FATAL_FAILURE(StartPanel(std::vector<std::string>{}));
  PressKey('s');
  ASSERT_TRUE(session_.WaitUntil([&] {
    return Shows(1600, 960, {}, {{10, 10}, {1590, 950}});
  })) << panel_.Stderr();
  const std::vector<std::uint32_t> shown = session_.Screen();
  ASSERT_EQ(shown.size(), 1600u * 960u);
  const std::vector<std::uint32_t> unscaled =
      desktop_test::EndAndReadUnscaledScreen(panel_, screenshot());
  desktop_test::ExpectScaledScreen(shown, 1600, 960, unscaled, ScreenScale(2));
}

// Two screens side by side, the second one focused (where sway puts a new surface of no
// output of its own): the panel shows on the screen it was measured on, the first.
class PanelOnTwoScreensTest : public PanelOnChangingScreensTest {};

TEST_P(PanelOnTwoScreensTest, ShowsOnTheScreenItWasMeasuredOn) {
  ASSERT_TRUE(session_.SwayCommand({"create_output"}));
  ASSERT_TRUE(session_.Randr("HEADLESS-2", {"--custom-mode", "1024x600", "--pos", "800,0"}));
  ASSERT_TRUE(session_.SwayCommand({"focus", "output", "HEADLESS-2"}));
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  PressKey('s');
  EXPECT_TRUE(session_.WaitUntil([&] {
    return Shows(1824, 600, {}, {{5, 5}, {400, 240}, {795, 475}});
  })) << "the panel is not on the screen it was fitted to\n"
      << panel_.Stderr();
}

INSTANTIATE_TEST_SUITE_P(, PanelOnTwoScreensTest, ::testing::Values(Compositor::kSwayDebian13),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// labwc keeps the navigation program full screen on whatever screen there is; sway keeps its
// floating programs at their size, so only the panel's own return is looked at there.
INSTANTIATE_TEST_SUITE_P(, PanelOnChangingScreensTest,
                         ::testing::Values(Compositor::kLabwcDebian13),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

class PanelOnAScreenThatGoesTest : public PanelOnChangingScreensTest {};

TEST_P(PanelOnAScreenThatGoesTest, ThePanelComesBackWithTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  PressKey('s');
  ASSERT_TRUE(session_.WaitUntil([&] {
    return Shows(800, 480, {}, {{5, 5}, {400, 240}});
  })) << panel_.Stderr();
  ASSERT_TRUE(session_.Randr({"--off"}));
  ASSERT_TRUE(session_.Randr({"--on", "--custom-mode", "800x480"}));
  EXPECT_TRUE(session_.WaitUntil([&] {
    return Shows(800, 480, {}, {{5, 5}, {400, 240}});
  })) << "the panel did not come back with its screen\n"
      << panel_.Stderr();
}

INSTANTIATE_TEST_SUITE_P(, PanelOnAScreenThatGoesTest,
                         ::testing::Values(Compositor::kLabwcDebian13, Compositor::kSwayDebian13),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
}  // namespace wayland_test
