#pragma once
// The screen at a window's scale, any factor: which screen pixel each window pixel shows, and
// the scaled copy of the part of the screen that changed.
//
// Each window pixel shows the screen pixel under its centre (nearest neighbour), so the
// mirrored display's dots keep sharp edges and stay evenly spaced: at a factor of 1 or more
// each screen pixel becomes a block of floor(f) or ceil(f) window pixels, so no dot vanishes
// or doubles, and a touch maps back to exactly the screen pixel its window pixel shows.

#include <cstdint>
#include <vector>

#include "platform/win_types.h"

class ScreenScale {
 public:
  // `factor` > 0: window pixels per screen pixel.
  explicit ScreenScale(double factor);

  double factor() const { return factor_; }
  // The whole screen's size at this scale.
  int width() const { return static_cast<int>(screen_x_.size()); }
  int height() const { return static_cast<int>(screen_y_.size()); }
  // The screen pixel the window pixel at this column (row) of the scaled screen shows; clamped
  // to the screen.
  int ScreenX(int window_x) const;
  int ScreenY(int window_y) const;
  // The window pixels of the scaled screen that show `screen_rect`'s pixels.
  RECT WindowRectOf(const RECT& screen_rect) const;
  // Brings `scaled` (width() x height(), rows top-down) up to date with `screen` (the screen's
  // size) inside `screen_area`: only the window pixels that show that area are written.
  void Resample(const std::uint32_t* screen, const RECT& screen_area, std::uint32_t* scaled) const;

 private:
  double factor_;
  std::vector<int> screen_x_;  // per window column: the screen column it shows
  std::vector<int> screen_y_;  // per window row: the screen row it shows
  // Per screen column (row), and one past the last: the first window column (row) that shows
  // it or one after it.
  std::vector<int> first_window_x_;
  std::vector<int> first_window_y_;
};

// The factors a screen may be scaled by: --scale takes them, and `fit` stays within them.
inline constexpr double kSmallestScale = 0.5;
inline constexpr double kLargestScale = 4;

// The largest factor at which the screen fits `width` x `height` window pixels, keeping its
// shape, within kSmallestScale to kLargestScale: a display too small still shows the panel
// (cut), and one that says it is huge asks for no more memory than 4 does.
double FittingScale(int width, int height);
