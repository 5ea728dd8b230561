/*
 * Scales by lookup tables built once per axis. One table takes a window pixel to its screen pixel,
 * for touches and for copying; the other, derived from it, takes a screen edge to a window edge,
 * so a damaged screen area becomes exactly the window pixels to rewrite. Nothing changes the
 * tables after construction.
 */
#include "platform/screen/screen_scale.h"

#include <algorithm>
#include <cmath>

#include "platform/host.h"

namespace {

// The screen pixel under the centre of each of round(`screen_size` * factor) window pixels.
std::vector<int> SourceOfEachPixel(int screen_size, double factor) {
  const int size = std::max(1, static_cast<int>(std::lround(screen_size * factor)));
  std::vector<int> source(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    // At factor 1.5, four screen pixels give six window pixels, whose sources are 0, 1, 1, 2, 3,
    // 3.
    const int pixel = static_cast<int>(std::floor((i + 0.5) / factor));
    source[static_cast<std::size_t>(i)] = std::clamp(pixel, 0, screen_size - 1);
  }
  return source;
}

// For each screen pixel, and one past the last, the first window pixel whose source is that
// pixel or a later one.
std::vector<int> FirstShowing(const std::vector<int>& source, int screen_size) {
  std::vector<int> first(static_cast<std::size_t>(screen_size) + 1);
  int window = 0;
  const int size = static_cast<int>(source.size());
  // One forward pass is enough because the sources never decrease. Sources 0, 1, 1, 2, 3, 3 give
  // 0, 1, 3, 4, 6, the last entry being the window size.
  for (int pixel = 0; pixel <= screen_size; ++pixel) {
    while (window < size && source[static_cast<std::size_t>(window)] < pixel) ++window;
    first[static_cast<std::size_t>(pixel)] = window;
  }
  return first;
}

}  // namespace

// The first_window tables read the screen tables, so those must stay declared before them in the
// class.
ScreenScale::ScreenScale(double factor)
    : factor_(factor),
      screen_x_(SourceOfEachPixel(host::kScreenWidth, factor)),
      screen_y_(SourceOfEachPixel(host::kScreenHeight, factor)),
      first_window_x_(FirstShowing(screen_x_, host::kScreenWidth)),
      first_window_y_(FirstShowing(screen_y_, host::kScreenHeight)) {}

int ScreenScale::ScreenX(int window_x) const {
  return screen_x_[static_cast<std::size_t>(std::clamp(window_x, 0, width() - 1))];
}

int ScreenScale::ScreenY(int window_y) const {
  return screen_y_[static_cast<std::size_t>(std::clamp(window_y, 0, height() - 1))];
}

// Right and bottom are exclusive, which is why the tables have an entry one past the last pixel.
// Below factor 1 a screen pixel may have no window pixel, and its rectangle comes out empty.
RECT ScreenScale::WindowRectOf(const RECT& r) const {
  const auto x = [this](LONG v) {
    return first_window_x_[static_cast<std::size_t>(std::clamp<LONG>(v, 0, host::kScreenWidth))];
  };
  const auto y = [this](LONG v) {
    return first_window_y_[static_cast<std::size_t>(std::clamp<LONG>(v, 0, host::kScreenHeight))];
  };
  return RECT{x(r.left), y(r.top), x(r.right), y(r.bottom)};
}

void ScreenScale::Resample(const std::uint32_t* screen, const RECT& screen_area,
                           std::uint32_t* scaled) const {
  const RECT window = WindowRectOf(screen_area);
  for (LONG wy = window.top; wy < window.bottom; ++wy) {
    const std::uint32_t* source_row =
        screen +
        static_cast<std::size_t>(screen_y_[static_cast<std::size_t>(wy)]) * host::kScreenWidth;
    std::uint32_t* row = scaled + static_cast<std::size_t>(wy) * static_cast<std::size_t>(width());
    for (LONG wx = window.left; wx < window.right; ++wx) {
      row[wx] = source_row[screen_x_[static_cast<std::size_t>(wx)]];
    }
  }
}

double FittingScale(int width, int height) {
  // The tighter axis decides, so the other one has room left over.
  const double fitting = std::min(static_cast<double>(width) / host::kScreenWidth,
                                  static_cast<double>(height) / host::kScreenHeight);
  return std::clamp(fitting, kSmallestScale, kLargestScale);
}
