/*
 * Builds a whole BMP file in memory and writes it to disk in one go. The three public writers
 * share one path: Headers lays down the fixed fields from the picture's size, the writer appends
 * its palette if it has one, then pixels from the last row up, and Save stores the buffer. The
 * sizes in the headers are computed before any pixel exists, so the rows appended later must come
 * out exactly as long as Headers assumed.
 */
#include "bmp_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace {

// Clamping comes before rounding, so 300 gives 255 rather than wrapping in the cast; 99.5 rounds
// up to 100.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Headers and palette; rows follow.
std::vector<uint8_t> Headers(int width, int height, int bits, int palette_entries) {
  // Row length in bytes rounded up to a multiple of four: 22 pixels at 24 bits take 66 bytes,
  // stored as 68. PadRow must arrive at the same length.
  const uint32_t stride = (width * bits / 8 + 3) & ~3u;
  const uint32_t offset = 14 + 40 + palette_entries * 4;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + stride * height);  // bfSize
  Put32(out, 0);                         // bfReserved1, bfReserved2
  Put32(out, offset);                    // bfOffBits
  Put32(out, 40);                        // biSize
  Put32(out, width);
  Put32(out, height);  // positive: bottom row first
  Put16(out, 1);       // biPlanes
  Put16(out, bits);
  Put32(out, 0);  // BI_RGB
  Put32(out, stride * height);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, palette_entries);
  Put32(out, 0);
  return out;
}

// Counts from the row's own start, because the 54 bytes of headers are not a multiple of four and
// the buffer's total size would misalign the rows.
void PadRow(std::vector<uint8_t>& out, size_t row_start) {
  while ((out.size() - row_start) % 4 != 0) out.push_back(0);
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

bool WriteBmp24(const std::string& path, const Image& image) {
  std::vector<uint8_t> out = Headers(image.width(), image.height(), 24, 0);
  for (int y = image.height() - 1; y >= 0; --y) {
    size_t row_start = out.size();
    for (int x = 0; x < image.width(); ++x) {
      const Color& c = image.At(x, y);
      out.push_back(ToByte(c.b));
      out.push_back(ToByte(c.g));
      out.push_back(ToByte(c.r));
    }
    PadRow(out, row_start);
  }
  return Save(path, out);
}

bool WriteBmp16(const std::string& path, const Image& image) {
  std::vector<uint8_t> out = Headers(image.width(), image.height(), 16, 0);
  for (int y = image.height() - 1; y >= 0; --y) {
    size_t row_start = out.size();
    for (int x = 0; x < image.width(); ++x) {
      const Color& c = image.At(x, y);
      // Drops the low three bits of each channel, so 255 becomes 31 and white is stored as 0x7FFF.
      uint32_t r = ToByte(c.r) >> 3, g = ToByte(c.g) >> 3, b = ToByte(c.b) >> 3;
      Put16(out, (r << 10) | (g << 5) | b);
    }
    PadRow(out, row_start);
  }
  return Save(path, out);
}

bool WriteBmp8(const std::string& path, const Image& image, const Palette& palette) {
  std::vector<uint8_t> out = Headers(image.width(), image.height(), 8, 256);
  for (const Color& c : palette.colors) {
    out.push_back(ToByte(c.b));
    out.push_back(ToByte(c.g));
    out.push_back(ToByte(c.r));
    out.push_back(0);
  }
  for (int y = image.height() - 1; y >= 0; --y) {
    size_t row_start = out.size();
    for (int x = 0; x < image.width(); ++x) {
      const Color& c = image.At(x, y);
      int best = 0;
      float best_distance = 1e30f;
      for (int i = 0; i < 256; ++i) {
        const Color& p = palette.colors[i];
        float d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
        // The strict comparison keeps the lowest index when two palette entries are equally near,
        // so duplicate colours resolve the same way each time.
        if (d < best_distance) {
          best_distance = d;
          best = i;
        }
      }
      out.push_back(static_cast<uint8_t>(best));
    }
    PadRow(out, row_start);
  }
  return Save(path, out);
}
