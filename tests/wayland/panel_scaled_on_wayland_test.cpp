// The real `panel` program scaled on a headless sway with a 1024 x 600 output, as on common
// in-dash screens: the layer surface is the scaled panel at its place (top-left or in the
// middle), what the compositor shows is the unscaled screen resampled with sharp, evenly
// spaced blocks, the strip scales with it, and taps at the scaled places of the buttons, and
// on the borders between neighbouring buttons, send exactly the packets the same taps send to
// an unscaled panel.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "desktop/packet_log.h"
#include "desktop/scaled_screen.h"
#include "platform/screen/screen_scale.h"
#include "support/temp_directory.h"
#include "wayland/wayland_session.h"

namespace wayland_test {
namespace {

using desktop_test::ButtonTaps;
using desktop_test::ExpectScaledScreen;
using desktop_test::kMirror;
using desktop_test::Packet;
using desktop_test::SentThreeStatusPackets;
using desktop_test::ShowsTheSamePanel;
using desktop_test::Tap;

constexpr int kOutputWidth = 1024;
constexpr int kOutputHeight = 600;
constexpr std::uint32_t kNavigationColour = 0x1A6E30;
// The compositor draws its pointer into the screen grim reads: it is kept in the bottom-right
// corner, where its image takes at most these last rows.
constexpr int kPointerRows = 16;

// Where the scaled panel lies on the output.
struct Placement {
  int x, y, width, height;
};

class PanelScaledOnWaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    navigation_ = session_.StartStandIn("Atlan", kNavigationColour, "NavigationStandIn");
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.HasWindow("Atlan"); }))
        << navigation_.Stderr();
    ASSERT_TRUE(session_.WaitUntil([&] { return Shows(0, 0, kNavigationColour); }))
        << "the navigation program is not on the screen";
    session_.MovePointer(kOutputWidth - 1, kOutputHeight - 1);
  }
  void TearDown() override { panel_ = Process(); }

  bool Shows(int x, int y, std::uint32_t colour) {
    const std::vector<std::uint32_t> screen = session_.Screen();
    return !screen.empty() && screen[static_cast<std::size_t>(y * kOutputWidth + x)] == colour;
  }

  // The part of a fresh screen that `placed` covers, row by row; empty when it was not read.
  std::vector<std::uint32_t> ScreenPart(const Placement& placed) {
    const std::vector<std::uint32_t> screen = session_.Screen();
    std::vector<std::uint32_t> part;
    if (screen.empty()) return part;
    const int bottom = std::min(placed.y + placed.height, kOutputHeight);
    for (int y = placed.y; y < bottom; ++y) {
      const auto row = screen.begin() + y * kOutputWidth + placed.x;
      part.insert(part.end(), row, row + placed.width);
    }
    return part;
  }

  // Starts the panel with `options` (its scale and place), shows it with key 0x53 and waits
  // until it covers `placed`, with the navigation program around it, and has drawn its
  // mirrored display.
  void StartAndShow(const std::vector<std::string>& options, const Placement& placed) {
    const std::string name = std::to_string(runs_++);
    packet_log_ = folder_.path() + "/packets-" + name + ".txt";
    screenshot_ = folder_.path() + "/screen-" + name + ".png";
    std::vector<std::string> args{PANEL_BINARY,     "--no-demo-show",
                                  "--storage-card", folder_.path() + "/card",
                                  "--packet-log",   packet_log_,
                                  "--screenshot",   screenshot_,
                                  "--type",         "s"};
    args.insert(args.end(), options.begin(), options.end());
    panel_ = session_.Start(
        args, {{"PANEL_INSTANCE_NAMESPACE", "panel-wayland-scaled-" + std::to_string(getpid())},
               {"XDG_RUNTIME_DIR", folder_.path()}});
    ASSERT_TRUE(session_.WaitUntil([&] { return SentThreeStatusPackets(packet_log_); }))
        << panel_.Stderr();
    const int right = placed.x + placed.width;
    const int bottom = std::min(placed.y + placed.height, kOutputHeight);
    ASSERT_TRUE(session_.WaitUntil([&] {
      const std::vector<std::uint32_t> screen = session_.Screen();
      const auto at = [&](int x, int y) {
        return screen[static_cast<std::size_t>(y * kOutputWidth + x)];
      };
      return !screen.empty() && at(placed.x, placed.y) != kNavigationColour &&
             at(right - 1, bottom - 1) != kNavigationColour &&
             (placed.x == 0 || at(placed.x - 1, placed.y) == kNavigationColour) &&
             (right == kOutputWidth || at(right, placed.y) == kNavigationColour) &&
             (bottom == kOutputHeight || at(placed.x, bottom) == kNavigationColour);
    })) << "the panel did not show at "
        << placed.x << "," << placed.y << " " << placed.width << " x " << placed.height << "\n"
        << panel_.Stderr();
    // The mirrored display is drawn with the poll after the panel shows: until then its
    // place is one colour.
    const RECT mirror = ScreenScale(placed.width / 800.0).WindowRectOf(kMirror);
    const Placement shown_mirror{placed.x + mirror.left, placed.y + mirror.top,
                                 mirror.right - mirror.left, mirror.bottom - mirror.top};
    ASSERT_TRUE(session_.WaitUntil([&] {
      const std::vector<std::uint32_t> pixels = ScreenPart(shown_mirror);
      return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size() >= 2;
    })) << "the mirrored display was not drawn";
  }

  // Taps each point at the window pixel of `scale` that shows it on a panel placed at
  // `origin`, then moves the pointer out of the way: the packets sent, status packets aside.
  std::vector<Packet> TapAll(const std::vector<Tap>& taps, const ScreenScale& scale,
                             const Placement& origin) {
    return desktop_test::TapAll(
        taps, scale,
        [&](int x, int y) {
          session_.Press(origin.x + x, origin.y + y);
          session_.Release(origin.x + x, origin.y + y);
          session_.MovePointer(kOutputWidth - 1, kOutputHeight - 1);
        },
        [&](const std::function<bool()>& condition) { return session_.WaitUntil(condition); },
        packet_log_);
  }

  std::vector<std::uint32_t> EndAndReadUnscaledScreen() {
    return desktop_test::EndAndReadUnscaledScreen(panel_, screenshot_);
  }

  WaylandSession session_{Compositor::kSway, kOutputWidth, kOutputHeight, Seat::kKeyboard};
  TempDirectory folder_;
  Process navigation_;
  Process panel_;
  int runs_ = 0;
  std::string packet_log_;
  std::string screenshot_;
};

TEST_F(PanelScaledOnWaylandTest, FitInTheMiddleFillsTheHeightWithSharpEvenBlocks) {
  // fit on 1024 x 600: the height decides, 600 / 480; in the middle, 12 pixels each side.
  const ScreenScale scale(1.25);
  const Placement placed{12, 0, 1000, 600};
  StartAndShow({"--scale", "fit", "--place", "centre"}, placed);
  const std::vector<std::uint32_t> shown = ScreenPart(placed);
  const std::vector<std::uint32_t> unscaled = EndAndReadUnscaledScreen();
  ExpectScaledScreen(shown, placed.width, placed.height, unscaled, scale);
}

TEST_F(PanelScaledOnWaylandTest, TapsAtTheScaledPlacesActAsOnTheUnscaledPanel) {
  const std::vector<Tap> taps = ButtonTaps();
  ASSERT_GE(taps.size(), 26u);
  // The same taps on an unscaled panel first: what they must send.
  const Placement unscaled{0, 0, 800, 480};
  StartAndShow({"--scale", "1"}, unscaled);
  const std::vector<Packet> unscaled_packets = TapAll(taps, ScreenScale(1), unscaled);
  EndAndReadUnscaledScreen();
  ASSERT_GE(unscaled_packets.size(), taps.size() * 2) << "a press and a release per tap";

  const Placement fit{12, 0, 1000, 600};
  StartAndShow({"--scale", "fit", "--place", "centre"}, fit);
  EXPECT_EQ(TapAll(taps, ScreenScale(1.25), fit), unscaled_packets);
}

TEST_F(PanelScaledOnWaylandTest, ADecimalFactorScalesThePanelAndTheStrip) {
  // 1.28 fills the width of 1024; the bottom of the panel lies below the output's edge.
  const ScreenScale scale(1.28);
  const Placement placed{0, 0, 1024, 614};
  StartAndShow({"--scale", "1.28"}, placed);
  const Placement compared{0, 0, kOutputWidth, kOutputHeight - kPointerRows};
  const std::vector<std::uint32_t> shown = ScreenPart(compared);

  // The strip: 320 x 59 at (240, 0), scaled, with the navigation program around it.
  session_.TypeKey('m');
  const RECT strip = scale.WindowRectOf(RECT{240, 0, 560, 59});
  EXPECT_TRUE(session_.WaitUntil([&] {
    const std::vector<std::uint32_t> screen = session_.Screen();
    const auto at = [&](int x, int y) {
      return screen[static_cast<std::size_t>(y * kOutputWidth + x)];
    };
    return !screen.empty() && at(strip.left - 1, 0) == kNavigationColour &&
           at(strip.right, 0) == kNavigationColour &&
           at(strip.left, strip.bottom) == kNavigationColour &&
           at(strip.left, 0) != kNavigationColour &&
           at(strip.right - 1, strip.bottom - 1) != kNavigationColour;
  })) << "the strip is not at its scaled place";
  session_.TypeKey('m');
  ASSERT_TRUE(session_.WaitUntil([&] {
    return ShowsTheSamePanel(shown, ScreenPart(compared), compared.width, scale);
  })) << "the full panel did not come back";

  const std::vector<std::uint32_t> unscaled = EndAndReadUnscaledScreen();
  ExpectScaledScreen(shown, compared.width, compared.height, unscaled, scale);
}

}  // namespace
}  // namespace wayland_test
