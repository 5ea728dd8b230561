/*
 * Checks a scaled panel against the unscaled one in both directions: taps chosen in unscaled
 * coordinates are sent to window pixels, and window pixels are traced back to the unscaled pixel
 * they show. Both directions go through the same ScreenScale, so one tap list serves every scale
 * and the packets of two runs can be compared directly. The unscaled picture is read only once the
 * panel has exited, so a test takes its screen readings and taps first. Pixel arrays are row by
 * row from the window's top left corner.
 */
#include "desktop/scaled_screen.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "panel/button_table.h"
#include "platform/screen/png_image.h"

namespace desktop_test {

namespace {

// Whether window pixel (x, y) shows a pixel of the mirrored display.
bool InMirror(int x, int y, const ScreenScale& scale) {
  // Tested in unscaled coordinates, so the one rectangle serves every scale; its right and bottom
  // edges are outside.
  const int screen_x = scale.ScreenX(x);
  const int screen_y = scale.ScreenY(y);
  return screen_x >= kMirror.left && screen_x < kMirror.right && screen_y >= kMirror.top &&
         screen_y < kMirror.bottom;
}

// The clock may change this share of the pixels between two readings.
std::size_t ClockChangeBound(std::size_t pixels) { return pixels / 50; }

}  // namespace

std::vector<Tap> ButtonTaps() {
  std::vector<Tap> taps;
  const auto areas = ButtonAreas();
  for (const ButtonArea& area : areas) {
    if (area.action != AreaAction::kFactoryButton) continue;
    taps.push_back({(area.left + area.right) / 2, (area.top + area.bottom) / 2, InBlock::kMiddle});
  }
  for (const ButtonArea& left : areas) {
    for (const ButtonArea& right : areas) {
      // An area's right edge is its own last column, so neighbours differ by one: 100..149 and
      // 150..199 touch. The test is one-way, so a border is found once though both orders of the
      // pair are tried.
      if (left.action != AreaAction::kFactoryButton || right.action != AreaAction::kFactoryButton ||
          right.left != left.right + 1) {
        continue;
      }
      // The tap row must lie in both areas: rows 100..160 and 120..140 share 120..140, giving y =
      // 130.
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

// The block's right and bottom are exclusive, hence the - 1: columns 10 to 15 give first 10,
// middle 12, last 14. At scale 1 a block is one pixel and all three coincide.
WindowPoint WindowPointOf(const Tap& tap, const ScreenScale& scale) {
  const RECT block = scale.WindowRectOf(RECT{tap.x, tap.y, tap.x + 1, tap.y + 1});
  const int x = tap.at == InBlock::kFirst  ? block.left
                : tap.at == InBlock::kLast ? block.right - 1
                                           : (block.left + block.right - 1) / 2;
  return WindowPoint{x, (block.top + block.bottom - 1) / 2};
}

std::vector<Packet> TapAll(const std::vector<Tap>& taps, const ScreenScale& scale,
                           const std::function<void(int x, int y)>& tap,
                           const std::function<bool(const std::function<bool()>&)>& wait_until,
                           const std::string& packet_log) {
  // What the panel sent before the taps is not theirs; neither are the packets it sends on
  // its own timing while they run (status packets, the reply to the key that showed it).
  const auto from = static_cast<std::ptrdiff_t>(ReadPackets(packet_log).size());
  const auto releases = [&] {
    const std::vector<Packet> packets = ReadPackets(packet_log);
    return static_cast<std::size_t>(
        std::count(packets.begin() + std::min<std::ptrdiff_t>(from, std::ssize(packets)),
                   packets.end(), kTouchRelease));
  };
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const WindowPoint point = WindowPointOf(taps[i], scale);
    tap(point.x, point.y);
    // Waiting for release i + 1 before the next tap keeps taps from overlapping; the third tap (i
    // = 2) needs three. After a missing release the count would lag for all later taps, so the
    // loop stops.
    const bool released = wait_until([&] { return releases() > i; });
    EXPECT_TRUE(released) << "no release for the tap at " << taps[i].x << "," << taps[i].y;
    if (!released) break;
  }
  const std::vector<Packet> packets = ReadPackets(packet_log);
  std::vector<Packet> sent(packets.begin() + std::min<std::ptrdiff_t>(from, std::ssize(packets)),
                           packets.end());
  std::erase_if(sent, [](const Packet& packet) { return !IsTouchPacket(packet); });
  return sent;
}

std::vector<std::uint32_t> EndAndReadUnscaledScreen(Process& panel, const std::string& screenshot) {
  panel.Signal(SIGTERM);
  // Waiting for the exit comes before reading, so the picture is not read half written. Failures
  // here don't stop the caller, which may get an empty picture.
  EXPECT_EQ(panel.WaitForExit(kWaitLimit), 0) << panel.Stderr();
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  EXPECT_TRUE(ReadPng(screenshot, &width, &height, &pixels));
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 480);
  return pixels;
}

void ExpectScaledScreen(const std::vector<std::uint32_t>& shown, int shown_width, int shown_height,
                        const std::vector<std::uint32_t>& unscaled, const ScreenScale& scale) {
  // These stop the function before a short picture could be indexed out of range.
  ASSERT_EQ(unscaled.size(), 800u * 480u);
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(shown_width) * shown_height);
  std::size_t blurred = 0;
  std::size_t different = 0;
  for (int y = 0; y < shown_height; ++y) {
    for (int x = 0; x < shown_width; ++x) {
      const int screen_x = scale.ScreenX(x);
      const int screen_y = scale.ScreenY(y);
      const RECT block = scale.WindowRectOf(RECT{screen_x, screen_y, screen_x + 1, screen_y + 1});
      const std::uint32_t pixel = shown[static_cast<std::size_t>(y * shown_width + x)];
      // Each pixel must equal the top left one of its block, so a single blended pixel fails. This
      // holds inside the mirror too, which only the comparison with the unscaled picture leaves
      // out.
      if (pixel != shown[static_cast<std::size_t>(block.top * shown_width + block.left)]) ++blurred;
      if (!InMirror(x, y, scale) &&
          pixel != unscaled[static_cast<std::size_t>(screen_y * 800 + screen_x)]) {
        ++different;
      }
    }
  }
  EXPECT_EQ(blurred, 0u);
  EXPECT_LT(different, ClockChangeBound(shown.size())) << "of " << shown.size();
}

// Reports by return value alone, so it can be polled until the panel is redrawn. 1024 x 600 pixels
// allow fewer than 12288 differences; two empty readings count as not the same, since 0 is not
// below 0.
bool ShowsTheSamePanel(const std::vector<std::uint32_t>& before,
                       const std::vector<std::uint32_t>& now, int width, const ScreenScale& scale) {
  if (now.size() != before.size()) return false;
  std::size_t different = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const int x = static_cast<int>(i) % width;
    const int y = static_cast<int>(i) / width;
    if (!InMirror(x, y, scale) && now[i] != before[i]) ++different;
  }
  return different < ClockChangeBound(before.size());
}

}  // namespace desktop_test
