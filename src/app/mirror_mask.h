#pragma once
// One byte per factory display pixel: 0xFF lit, 0x00 unlit.

#include <cstdint>

struct MirrorMask {
  static constexpr int kColumns = 400;
  static constexpr int kRows = 120;
  std::uint8_t cells[kRows][kColumns] = {};
};

// Mask rows first to end - 1.
struct MaskRows {
  int first = 0;
  int end = MirrorMask::kRows;
  bool empty() const { return first >= end; }
};
