#pragma once
// The factory unit's 320 x 120 monochrome display, stored the way the box passes it on:
// 15 pages of 8 pixel rows; byte (page, column) holds one pixel column of the page, bit 0
// its top row. Drawing clips to a rectangle so that text never spills out of its area.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace sim {

class MonoDisplay {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 120;
  static constexpr int kPages = kHeight / 8;
  static constexpr int kHalfWidth = kWidth / 2;

  MonoDisplay() { Clear(); }

  // Unlights every pixel and resets the clip to the whole display.
  void Clear();

  // Drawing only touches pixels with left <= x <= right and top <= y <= bottom.
  void SetClip(int left, int top, int right, int bottom);
  void ResetClip() { SetClip(0, 0, kWidth - 1, kHeight - 1); }

  void SetPixel(int x, int y, bool lit);
  bool Pixel(int x, int y) const;  // false outside the display
  void FillRect(int x, int y, int width, int height, bool lit);
  void FrameRect(int x, int y, int width, int height);

  // Draws `text` with the pixel font, each font pixel a `scale` x `scale` block, top-left at
  // (x, y). Glyph pixels get `lit`; the gaps between them are left alone. Returns the x just
  // past the text.
  int DrawText(int x, int y, std::string_view text, int scale = 1, bool lit = true);

  // Page `page`'s bytes for columns half*160 to half*160 + 159.
  std::span<const std::uint8_t, kHalfWidth> PageRow(int page, int half) const;
  void SetPageRow(int page, int half, std::span<const std::uint8_t, kHalfWidth> bytes);

  const std::array<std::uint8_t, kPages * kWidth>& bytes() const { return bytes_; }
  bool operator==(const MonoDisplay& other) const { return bytes_ == other.bytes_; }

 private:
  std::array<std::uint8_t, kPages * kWidth> bytes_;
  int clip_left_ = 0;
  int clip_top_ = 0;
  int clip_right_ = kWidth - 1;
  int clip_bottom_ = kHeight - 1;
};

}  // namespace sim
