#pragma once
// The latest page row for every page slot and half, and each byte as the last frame pass saw it.

#include <cstdint>

struct LcdPageBuffer {
  static constexpr int kSlots = 16;
  static constexpr int kSlotBytes = 320;
  std::uint8_t current[kSlots][kSlotBytes] = {};
  std::uint8_t previous[kSlots][kSlotBytes] = {};
};
