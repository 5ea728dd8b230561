// The real `panel` program scaled on a 1024 x 600 X server, as on common in-dash screens: what
// the screen shows is the unscaled screen resampled with sharp, evenly spaced blocks, and taps
// at the scaled places of the buttons, and on the borders between neighbouring buttons, send
// exactly the packets the same taps send to an unscaled panel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "desktop/desktop_session.h"
#include "desktop/packet_log.h"
#include "desktop/scaled_screen.h"
#include "platform/screen/screen_scale.h"

namespace desktop_test {
namespace {

constexpr int kDisplayWidth = 1024;
constexpr int kDisplayHeight = 600;
constexpr char kPanelTitle[] = "Q0_VER120";
constexpr std::uint32_t kNavigationColour = 0x1A6E30;

class PanelScaledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    navigation_ = session_.StartStandIn("Atlan", kNavigationColour, "NavigationStandIn");
    ASSERT_NE(session_.WaitForClient("Atlan"), XCB_NONE) << navigation_.Stderr();
    folder_ = std::filesystem::temp_directory_path() /
              ("panel-scaled-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    panel_ = Process();
    std::filesystem::remove_all(folder_);
  }

  // Starts the panel with `scale` (a factor, or "fit"), shows it with key 0x53 and waits until
  // its window covers `expected` and has sent its first status packets.
  void StartAndShow(const std::string& scale, const DesktopSession::Rect& expected) {
    packet_log_ = (folder_ / ("packets-" + scale + ".txt")).string();
    screenshot_ = (folder_ / ("screen-" + scale + ".png")).string();
    panel_ = session_.Start(
        {PANEL_BINARY, "--no-demo-show", "--storage-card", (folder_ / "card").string(),
         "--packet-log", packet_log_, "--scale", scale, "--screenshot", screenshot_},
        {{"PANEL_INSTANCE_NAMESPACE", "panel-scaled-" + std::to_string(getpid())}});
    ASSERT_TRUE(session_.WaitUntil([&] { return SentThreeStatusPackets(packet_log_); }))
        << panel_.Stderr();
    session_.TypeKey('s');
    ASSERT_TRUE(session_.WaitUntil([&] {
      const xcb_window_t window = session_.ClientTitled(kPanelTitle);
      return window != XCB_NONE && session_.IsViewable(window) &&
             session_.RectOf(window) == expected &&
             session_.RootPixel(expected.x + expected.width / 2,
                                std::min(expected.height, kDisplayHeight) / 2) != kNavigationColour;
    })) << "the panel did not show at "
        << expected.width << " x " << expected.height << "\n"
        << panel_.Stderr();
    // The mirrored display is drawn with the poll after the panel shows: until then its
    // place is one colour.
    const ScreenScale shown_scale(expected.width / 800.0);
    const RECT mirror = shown_scale.WindowRectOf(kMirror);
    const DesktopSession::Rect shown_mirror{
        mirror.left, mirror.top, mirror.right - mirror.left,
        std::min<int>(mirror.bottom, kDisplayHeight) - mirror.top};
    ASSERT_TRUE(session_.WaitUntil([&] {
      const std::vector<std::uint32_t> pixels = session_.RootPixels(shown_mirror);
      return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() >= 2;
    })) << "the mirrored display was not drawn";
  }

  // Taps each point at the window pixel of `scale` that shows it: the packets sent, status
  // packets aside.
  std::vector<Packet> TapAll(const std::vector<Tap>& taps, const ScreenScale& scale) {
    return desktop_test::TapAll(
        taps, scale,
        [&](int x, int y) {
          session_.Press(x, y);
          session_.Release(x, y);
        },
        [&](const std::function<bool()>& condition) { return session_.WaitUntil(condition); },
        packet_log_);
  }

  std::vector<std::uint32_t> EndAndReadUnscaledScreen() {
    return desktop_test::EndAndReadUnscaledScreen(panel_, screenshot_);
  }

  DesktopSession session_{kDisplayWidth, kDisplayHeight};
  Process navigation_;
  Process panel_;
  std::filesystem::path folder_;
  std::string packet_log_;
  std::string screenshot_;
};

TEST_F(PanelScaledTest, FitFillsTheScreenHeightWithSharpEvenBlocks) {
  // fit on 1024 x 600: the height decides, 600 / 480.
  const ScreenScale scale(1.25);
  StartAndShow("fit", DesktopSession::Rect{0, 0, 1000, 600});
  const std::vector<std::uint32_t> shown =
      session_.RootPixels(DesktopSession::Rect{0, 0, scale.width(), scale.height()});
  const std::vector<std::uint32_t> unscaled = EndAndReadUnscaledScreen();
  ExpectScaledScreen(shown, scale.width(), scale.height(), unscaled, scale);
}

TEST_F(PanelScaledTest, TapsAtTheScaledPlacesActAsOnTheUnscaledPanel) {
  const std::vector<Tap> taps = ButtonTaps();
  ASSERT_GE(taps.size(), 26u);
  // The same taps on an unscaled panel first: what they must send.
  StartAndShow("1", DesktopSession::Rect{0, 0, 800, 480});
  const std::vector<Packet> unscaled_packets = TapAll(taps, ScreenScale(1));
  EndAndReadUnscaledScreen();
  ASSERT_GE(unscaled_packets.size(), taps.size() * 2) << "a press and a release per tap";

  StartAndShow("fit", DesktopSession::Rect{0, 0, 1000, 600});
  EXPECT_EQ(TapAll(taps, ScreenScale(1.25)), unscaled_packets);
}

TEST_F(PanelScaledTest, ADecimalFactorScalesThePanelAndTheStrip) {
  // 1.28 fills the width of 1024; the bottom of the panel lies below the screen's edge.
  const ScreenScale scale(1.28);
  StartAndShow("1.28", DesktopSession::Rect{0, 0, 1024, 614});
  const std::vector<std::uint32_t> shown =
      session_.RootPixels(DesktopSession::Rect{0, 0, kDisplayWidth, kDisplayHeight});
  // The strip: 320 x 59 at (240, 0), scaled.
  session_.TypeKey('m');
  const RECT strip = scale.WindowRectOf(RECT{240, 0, 560, 59});
  EXPECT_TRUE(session_.WaitUntil([&] {
    const xcb_window_t window = session_.ClientTitled(kPanelTitle);
    return window != XCB_NONE &&
           session_.RectOf(window) == DesktopSession::Rect{strip.left, strip.top,
                                                           strip.right - strip.left,
                                                           strip.bottom - strip.top};
  })) << "the strip is not at its scaled place";
  session_.TypeKey('m');
  ASSERT_TRUE(session_.WaitUntil([&] {
    return session_.RectOf(session_.ClientTitled(kPanelTitle)) ==
           DesktopSession::Rect{0, 0, 1024, 614};
  }));
  // The window has its size back before the panel is drawn in it again: the screen written
  // at the end must be the panel's.
  ASSERT_TRUE(session_.WaitUntil([&] {
    return ShowsTheSamePanel(
        shown, session_.RootPixels(DesktopSession::Rect{0, 0, kDisplayWidth, kDisplayHeight}),
        kDisplayWidth, scale);
  })) << "the full panel was not drawn again";
  const std::vector<std::uint32_t> unscaled = EndAndReadUnscaledScreen();
  ExpectScaledScreen(shown, kDisplayWidth, kDisplayHeight, unscaled, scale);
}

}  // namespace
}  // namespace desktop_test
