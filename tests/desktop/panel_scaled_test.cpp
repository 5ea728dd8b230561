// The real `panel` program scaled on a 1024 x 600 X server, as on common in-dash screens: what
// the screen shows is the unscaled screen resampled with sharp, evenly spaced blocks, and taps
// at the scaled places of the buttons, and on the borders between neighbouring buttons, send
// exactly the packets the same taps send to an unscaled panel.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "desktop/desktop_session.h"
#include "desktop/packet_log.h"
#include "panel/button_table.h"
#include "platform/screen/png_image.h"
#include "platform/screen/screen_scale.h"

namespace desktop_test {
namespace {

constexpr int kDisplayWidth = 1024;
constexpr int kDisplayHeight = 600;
constexpr char kPanelTitle[] = "Q0_VER120";
constexpr std::uint32_t kNavigationColour = 0x1A6E30;
// Where the full panel shows the mirrored display.
constexpr RECT kMirror{93, 61, 713, 281};

// A tap: a point of the unscaled screen, and which of the window pixels that show it is
// touched (the first, the middle or the last of its block), so borders are tried exactly.
enum class InBlock { kFirst, kMiddle, kLast };
struct Tap {
  int x, y;
  InBlock at;
};

// The centre of every button, then both sides of every border between two buttons side by
// side: the last window pixel of the left button's last column and the first of the right
// button's first column.
std::vector<Tap> ButtonTaps() {
  std::vector<Tap> taps;
  const auto areas = ButtonAreas();
  for (const ButtonArea& area : areas) {
    if (area.action != AreaAction::kFactoryButton) continue;
    taps.push_back({(area.left + area.right) / 2, (area.top + area.bottom) / 2, InBlock::kMiddle});
  }
  for (const ButtonArea& left : areas) {
    for (const ButtonArea& right : areas) {
      if (left.action != AreaAction::kFactoryButton || right.action != AreaAction::kFactoryButton ||
          right.left != left.right + 1) {
        continue;
      }
      const int top = std::max(left.top, right.top);
      const int bottom = std::min(left.bottom, right.bottom);
      if (top > bottom) continue;
      const int y = (top + bottom) / 2;
      taps.push_back({left.right, y, InBlock::kLast});
      taps.push_back({right.left, y, InBlock::kFirst});
    }
  }
  return taps;
}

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

  // Taps each point at the window pixel of `scale` that shows it, waiting for each release.
  // The packets sent, status packets aside.
  std::vector<Packet> TapAll(const std::vector<Tap>& taps, const ScreenScale& scale) {
    for (std::size_t i = 0; i < taps.size(); ++i) {
      const RECT block =
          scale.WindowRectOf(RECT{taps[i].x, taps[i].y, taps[i].x + 1, taps[i].y + 1});
      const int x = taps[i].at == InBlock::kFirst  ? block.left
                    : taps[i].at == InBlock::kLast ? block.right - 1
                                                   : (block.left + block.right - 1) / 2;
      const int y = (block.top + block.bottom - 1) / 2;
      session_.Press(x, y);
      session_.Release(x, y);
      const bool released = session_.WaitUntil([&] {
        const std::vector<Packet> packets = ReadPackets(packet_log_);
        return static_cast<std::size_t>(std::count(packets.begin(), packets.end(), kTouchRelease)) >
               i;
      });
      EXPECT_TRUE(released) << "no release for the tap at " << taps[i].x << "," << taps[i].y;
      if (!released) break;
    }
    std::vector<Packet> sent = ReadPackets(packet_log_);
    sent.erase(std::remove_if(sent.begin(), sent.end(), IsStatusPacket), sent.end());
    return sent;
  }

  // Ends the panel, which writes its unscaled screen to the screenshot first.
  std::vector<std::uint32_t> EndAndReadUnscaledScreen() {
    panel_.Signal(SIGTERM);
    EXPECT_EQ(panel_.WaitForExit(kWaitLimit), 0) << panel_.Stderr();
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    EXPECT_TRUE(ReadPng(screenshot_, &width, &height, &pixels));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 480);
    return pixels;
  }

  DesktopSession session_{kDisplayWidth, kDisplayHeight};
  Process navigation_;
  Process panel_;
  std::filesystem::path folder_;
  std::string packet_log_;
  std::string screenshot_;
};

// The screen read back from the X server against the panel's own unscaled screen: every
// screen pixel's block is one colour (sharp edges, no blur), the blocks are the scale's
// (evenly spaced, none vanished or doubled), and outside the mirrored display (which the
// unit changes at any moment, and the quit blanks) they show that pixel's colour; the clock
// may move between the two readings, so a few pixels may differ.
void ExpectScaledScreen(const std::vector<std::uint32_t>& shown, int shown_width, int shown_height,
                        const std::vector<std::uint32_t>& unscaled, const ScreenScale& scale) {
  ASSERT_EQ(unscaled.size(), 800u * 480u);
  std::size_t blurred = 0;
  std::size_t different = 0;
  for (int y = 0; y < shown_height; ++y) {
    for (int x = 0; x < shown_width; ++x) {
      const RECT block = scale.WindowRectOf(
          RECT{scale.ScreenX(x), scale.ScreenY(y), scale.ScreenX(x) + 1, scale.ScreenY(y) + 1});
      const std::uint32_t pixel = shown[static_cast<std::size_t>(y * shown_width + x)];
      if (pixel != shown[static_cast<std::size_t>(block.top * shown_width + block.left)]) ++blurred;
      const int screen_x = scale.ScreenX(x);
      const int screen_y = scale.ScreenY(y);
      const bool in_mirror = screen_x >= kMirror.left && screen_x < kMirror.right &&
                             screen_y >= kMirror.top && screen_y < kMirror.bottom;
      if (!in_mirror && pixel != unscaled[static_cast<std::size_t>(screen_y * 800 + screen_x)]) {
        ++different;
      }
    }
  }
  EXPECT_EQ(blurred, 0u);
  EXPECT_LT(different, shown.size() / 50) << "of " << shown.size();
}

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
  const std::vector<std::uint32_t> unscaled = EndAndReadUnscaledScreen();
  ExpectScaledScreen(shown, kDisplayWidth, kDisplayHeight, unscaled, scale);
}

}  // namespace
}  // namespace desktop_test
