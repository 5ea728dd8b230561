/*
 * Pixel operations on colours held as floats on a 0 to 255 scale. Blend and AddLight change one
 * pixel and quietly skip points outside, so drawing loops may overrun the picture; Crop and Paste
 * copy rectangles with the same tolerance.
 */
#include "image.h"

#include <algorithm>

Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Color Scale(Color c, float factor) { return {c.r * factor, c.g * factor, c.b * factor}; }

Image::Image(int width, int height, Color fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Image::Blend(int x, int y, Color c, float alpha) {
  // Opacity above 1 is capped below, since Mix itself would extrapolate past c.
  if (!Contains(x, y) || alpha <= 0) return;
  Color& p = At(x, y);
  p = Mix(p, c, std::min(alpha, 1.0f));
}

void Image::AddLight(int x, int y, Color c, float amount) {
  if (!Contains(x, y) || amount <= 0) return;
  Color& p = At(x, y);
  // Screen blending: bright light saturates towards white instead of clipping hard.
  auto screen = [amount](float base, float light) {
    float a = base / 255.0f;
    float b = std::min(light * amount / 255.0f, 1.0f);
    // A base of 127.5 with white light at amount 0.5 gives 1 - 0.5 * 0.5 = 0.75, or 191.25.
    return 255.0f * (1.0f - (1.0f - a) * (1.0f - b));
  };
  p = {screen(p.r, c.r), screen(p.g, c.g), screen(p.b, c.b)};
}

Image Image::Crop(int x, int y, int width, int height) const {
  Image out(width, height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      // Parts of the rectangle beyond the source keep the default black.
      if (Contains(x + col, y + row)) out.At(col, row) = At(x + col, y + row);
    }
  }
  return out;
}

void Image::Paste(const Image& source, int x, int y) {
  for (int row = 0; row < source.height(); ++row) {
    for (int col = 0; col < source.width(); ++col) {
      if (Contains(x + col, y + row)) At(x + col, y + row) = source.At(col, row);
    }
  }
}
