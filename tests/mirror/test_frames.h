#pragma once
// Frames and masks for the compositor tests and benchmarks: plain memory described by a BITMAP
// record, as CreateFrameDib's sections are.

#include <cstdint>
#include <random>
#include <vector>

#include "app/mirror_mask.h"
#include "platform/win_types.h"

struct TestFrame {
  TestFrame(int width, int height, int stride)
      : pixels(static_cast<std::size_t>(stride) * height), record{0, width, height,       stride,
                                                                  1, 24,    pixels.data()} {}
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  void FillRandom(std::uint32_t seed) {
    std::mt19937 random(seed);
    for (auto& byte : pixels) byte = static_cast<std::uint8_t>(random());
  }
  // Pixel (x, y), y = 0 the top row, as 0x00RRGGBB.
  std::uint32_t Pixel(int x, int y) const {
    const auto* p = pixels.data() +
                    static_cast<std::size_t>(record.bmHeight - 1 - y) * record.bmWidthBytes + 3 * x;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }

  std::vector<std::uint8_t> pixels;
  BITMAP record;
};

// Each cell lit with probability `percent` / 100.
inline void FillRandomMask(MirrorMask& mask, int percent, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (auto& row : mask.cells) {
    for (auto& cell : row) cell = static_cast<int>(random() % 100) < percent ? 0xFF : 0x00;
  }
}
