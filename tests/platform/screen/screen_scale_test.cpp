// The screen at any scale: every screen pixel becomes an even block of window pixels, a
// window pixel maps back to the screen pixel it shows, and only the changed area is rescaled.

#include "platform/screen/screen_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/host.h"

namespace {

constexpr double kFactors[] = {0.8, 1.0, 1.25, 1.28, 1.5, 1.6, 2.0, 2.25, 3.0};

TEST(ScreenScaleTest, EveryScreenPixelIsAnEvenBlockThatMapsBack) {
  for (const double factor : kFactors) {
    SCOPED_TRACE(factor);
    const ScreenScale scale(factor);
    EXPECT_EQ(scale.width(), std::lround(host::kScreenWidth * factor));
    EXPECT_EQ(scale.height(), std::lround(host::kScreenHeight * factor));
    for (int x = 0; x < host::kScreenWidth; ++x) {
      const RECT block = scale.WindowRectOf(RECT{x, 0, x + 1, 1});
      const LONG columns = block.right - block.left;
      if (factor >= 1) {
        // No pixel vanishes or doubles: floor(f) or ceil(f) columns each.
        ASSERT_GE(columns, static_cast<LONG>(std::floor(factor))) << x;
        ASSERT_LE(columns, static_cast<LONG>(std::ceil(factor))) << x;
      }
      for (LONG w = block.left; w < block.right; ++w) ASSERT_EQ(scale.ScreenX(w), x) << w;
    }
    for (int y = 0; y < host::kScreenHeight; ++y) {
      const RECT block = scale.WindowRectOf(RECT{0, y, 1, y + 1});
      for (LONG w = block.top; w < block.bottom; ++w) ASSERT_EQ(scale.ScreenY(w), y) << w;
    }
    // The whole screen is the whole scaled screen, and positions outside clamp to the edge.
    const RECT all = scale.WindowRectOf(RECT{0, 0, host::kScreenWidth, host::kScreenHeight});
    EXPECT_EQ(all.right, scale.width());
    EXPECT_EQ(all.bottom, scale.height());
    EXPECT_EQ(scale.ScreenX(-5), 0);
    EXPECT_EQ(scale.ScreenX(scale.width() + 5), host::kScreenWidth - 1);
  }
}

TEST(ScreenScaleTest, TwoPixelDotsStayEvenlySpacedAtAnyFactor) {
  // The mirrored display draws each dot of the unit's display as 2 x 2 screen pixels.
  for (const double factor : kFactors) {
    SCOPED_TRACE(factor);
    const ScreenScale scale(factor);
    for (int dot = 0; dot < host::kScreenWidth / 2; ++dot) {
      const RECT block = scale.WindowRectOf(RECT{dot * 2, 0, dot * 2 + 2, 1});
      const double centre = (block.left + block.right) / 2.0;
      // Within one window pixel of where an exact scaling puts it, and never empty.
      ASSERT_GT(block.right, block.left) << dot;
      ASSERT_LE(std::abs(centre - (dot * 2 + 1) * factor), 1.0) << dot;
    }
  }
}

TEST(ScreenScaleTest, ResampleWritesOnlyWhatShowsTheChangedArea) {
  const ScreenScale scale(1.28);
  std::vector<std::uint32_t> screen(host::kScreenWidth * host::kScreenHeight);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint32_t>(i);
  std::vector<std::uint32_t> scaled(static_cast<std::size_t>(scale.width() * scale.height()),
                                    0xDEADBEEF);
  const RECT area{101, 37, 140, 60};
  scale.Resample(screen.data(), area, scaled.data());
  const RECT window = scale.WindowRectOf(area);
  for (int y = 0; y < scale.height(); ++y) {
    for (int x = 0; x < scale.width(); ++x) {
      const std::uint32_t pixel = scaled[static_cast<std::size_t>(y * scale.width() + x)];
      const bool inside =
          x >= window.left && x < window.right && y >= window.top && y < window.bottom;
      const std::uint32_t expected =
          inside ? screen[static_cast<std::size_t>(scale.ScreenY(y) * host::kScreenWidth +
                                                   scale.ScreenX(x))]
                 : 0xDEADBEEF;
      ASSERT_EQ(pixel, expected) << x << "," << y;
    }
  }
}

TEST(ScreenScaleTest, FitTakesTheLargestFactorThatKeepsTheShape) {
  struct Case {
    int width, height;
    double factor;
  };
  const Case cases[] = {{800, 480, 1.0},
                        {1024, 600, 1.25},
                        {1280, 720, 1.5},
                        {1280, 800, 1.6},
                        {1024, 768, 1.28},
                        {1920, 1080, 2.25},
                        {640, 480, 0.8},
                        // Beyond the factors --scale takes: the nearest of them.
                        {300, 200, 0.5},
                        {3200, 1920, 4},
                        {2147483647, 2147483647, 4}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(FittingScale(c.width, c.height), c.factor) << c.width << "x" << c.height;
    const ScreenScale scale(FittingScale(c.width, c.height));
    if (c.factor > 0.5) {
      EXPECT_LE(scale.width(), c.width);
      EXPECT_LE(scale.height(), c.height);
    }
  }
}

}  // namespace
