#pragma once
// One byte per factory display pixel: 0xFF lit, 0x00 unlit.

#include <cstdint>

struct MirrorMask {
  static constexpr int kColumns = 400;
  static constexpr int kRows = 120;
  std::uint8_t cells[kRows][kColumns] = {};
};
