#pragma once
// Helpers shared by the tests of the simulated box and factory unit.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sim/mono_display.h"
#include "sim/pixel_font.h"
#include "sim/simulated_box.h"

namespace sim::testing {

// A clock that moves only when the test says so; atomic so that a reader thread may use it.
struct FakeClock {
  std::atomic<std::int64_t> now_ms = 0;
  SimClock AsSimClock() {
    return [this] { return now_ms.load(); };
  }
};

struct Point {
  int x;
  int y;
};

// Places the page rows of a ten-sector read into a display by their row ids, the way the
// panel does: page = id & 0x0F, right half for ids from 0x80.
inline MonoDisplay DecodeFrame(std::span<const std::uint8_t> sectors) {
  MonoDisplay display;
  for (std::size_t sector = 0; sector < kFrameSectorCount; ++sector) {
    const std::uint8_t* base = sectors.data() + sector * kSectorSize;
    for (int slot = 0; slot < 3; ++slot) {
      const std::uint8_t id = base[508 + slot];
      if ((id & 0x0F) >= MonoDisplay::kPages) continue;  // page slot 15 is never shown
      display.SetPageRow(id & 0x0F, id >= 0x80 ? 1 : 0,
                         std::span<const std::uint8_t, MonoDisplay::kHalfWidth>(
                             base + slot * MonoDisplay::kHalfWidth, MonoDisplay::kHalfWidth));
    }
  }
  return display;
}

// Where `text` drawn with the pixel font at `scale` appears in `display`: every pixel of its
// box, lit and unlit, must match. The topmost, then leftmost match.
inline std::optional<Point> FindText(const MonoDisplay& display, std::string_view text, int scale) {
  MonoDisplay stamp;
  stamp.DrawText(0, 0, text, scale);
  const int width = TextWidth(text, scale);
  const int height = kGlyphHeight * scale;
  for (int y = 0; y + height <= MonoDisplay::kHeight; ++y) {
    for (int x = 0; x + width <= MonoDisplay::kWidth; ++x) {
      bool match = true;
      for (int dy = 0; dy < height && match; ++dy) {
        for (int dx = 0; dx < width && match; ++dx) {
          match = display.Pixel(x + dx, y + dy) == stamp.Pixel(dx, dy);
        }
      }
      if (match) return Point{x, y};
    }
  }
  return std::nullopt;
}

// Lit pixels outside columns first..last.
inline int LitOutsideColumns(const MonoDisplay& display, int first, int last) {
  int lit = 0;
  for (int y = 0; y < MonoDisplay::kHeight; ++y) {
    for (int x = 0; x < MonoDisplay::kWidth; ++x) {
      if ((x < first || x > last) && display.Pixel(x, y)) ++lit;
    }
  }
  return lit;
}

}  // namespace sim::testing
