#pragma once
// The latest page row for every page slot and half, and each byte as the last frame pass saw it.

#include <cstdint>

struct LcdPageBuffer {
  static constexpr int kSlots = 16;
  static constexpr int kSlotBytes = 320;
  static constexpr int kRowBytes = 160;         // one page row: half a slot
  static constexpr int kFirstRightRowId = 127;  // ids from here on fill the right half
  // What the frame pass looks at: pages 0 to 14, bytes 2 to 312 of each.
  static constexpr int kFramePages = 15;
  static constexpr int kFirstFrameByte = 2;
  static constexpr int kLastFrameByte = 312;
  std::uint8_t current[kSlots][kSlotBytes] = {};
  std::uint8_t previous[kSlots][kSlotBytes] = {};
};
