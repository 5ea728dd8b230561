/*
 * Packs pixels eight rows to a byte and builds the drawing calls on one another: text goes through
 * FillRect and FillRect through SetPixel, which alone tests the clip. PageRow and SetPageRow
 * bypass that path and move 160 raw bytes of a page, whatever the clip is. A clip stays in force
 * until SetClip, ResetClip or Clear changes it.
 */
#include "sim/mono_display.h"

#include <algorithm>
#include <cstring>

#include "sim/pixel_font.h"

namespace sim {

void MonoDisplay::Clear() {
  bytes_.fill(0);
  ResetClip();
}

// Clamping to the display keeps the index SetPixel computes inside bytes_. If left ends up past
// right, or top past bottom, nothing is drawn.
void MonoDisplay::SetClip(int left, int top, int right, int bottom) {
  clip_left_ = std::max(left, 0);
  clip_top_ = std::max(top, 0);
  clip_right_ = std::min(right, kWidth - 1);
  clip_bottom_ = std::min(bottom, kHeight - 1);
}

void MonoDisplay::SetPixel(int x, int y, bool lit) {
  if (x < clip_left_ || x > clip_right_ || y < clip_top_ || y > clip_bottom_) return;
  // For x = 8, y = 20 this is byte 2 * 320 + 8 = 648, and the bit is 4.
  std::uint8_t& byte = bytes_[(y / 8) * kWidth + x];
  const auto bit = static_cast<std::uint8_t>(1u << (y % 8));
  byte = lit ? (byte | bit) : (byte & ~bit);
}

bool MonoDisplay::Pixel(int x, int y) const {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return false;
  return (bytes_[(y / 8) * kWidth + x] >> (y % 8)) & 1;
}

void MonoDisplay::FillRect(int x, int y, int width, int height, bool lit) {
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) SetPixel(column, row, lit);
  }
}

void MonoDisplay::FrameRect(int x, int y, int width, int height) {
  FillRect(x, y, width, 1, true);
  FillRect(x, y + height - 1, width, 1, true);
  FillRect(x, y, 1, height, true);
  FillRect(x + width - 1, y, 1, height, true);
}

int MonoDisplay::DrawText(int x, int y, std::string_view text, int scale, bool lit) {
  for (char c : text) {
    const GlyphRows& rows = Glyph(c);
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
      for (int gx = 0; gx < kGlyphWidth; ++gx) {
        if ((rows[gy] >> (kGlyphWidth - 1 - gx)) & 1) {
          FillRect(x + gx * scale, y + gy * scale, scale, scale, lit);
        }
      }
    }
    // The advance includes the blank column, so two characters at scale 2 from x = 8 return 8 + 2
    // * 12 = 32.
    x += kGlyphAdvance * scale;
  }
  return x;
}

std::span<const std::uint8_t, MonoDisplay::kHalfWidth> MonoDisplay::PageRow(int page,
                                                                            int half) const {
  return std::span<const std::uint8_t, kHalfWidth>(
      bytes_.data() + page * kWidth + half * kHalfWidth, kHalfWidth);
}

void MonoDisplay::SetPageRow(int page, int half, std::span<const std::uint8_t, kHalfWidth> bytes) {
  std::memcpy(bytes_.data() + page * kWidth + half * kHalfWidth, bytes.data(), kHalfWidth);
}

}  // namespace sim
