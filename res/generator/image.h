#pragma once
// An RGB picture in floating point, so that layered soft shapes blend without banding until
// the final rounding when a file is written.

#include <vector>

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
};

// Linear interpolation from a (t = 0) to b (t = 1).
Color Mix(Color a, Color b, float t);
Color Scale(Color c, float factor);

class Image {
 public:
  Image(int width, int height, Color fill = {});

  int width() const { return width_; }
  int height() const { return height_; }
  Color& At(int x, int y) { return pixels_[y * width_ + x]; }
  const Color& At(int x, int y) const { return pixels_[y * width_ + x]; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Paints c over the pixel with the given opacity; points outside are ignored.
  void Blend(int x, int y, Color c, float alpha);
  // Adds light: the pixel moves towards c by the given amount, never past white.
  void AddLight(int x, int y, Color c, float amount);

  Image Crop(int x, int y, int width, int height) const;
  void Paste(const Image& source, int x, int y);

 private:
  int width_;
  int height_;
  std::vector<Color> pixels_;
};
