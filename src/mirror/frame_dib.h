#pragma once
// An 800 x 480, 24-bit, bottom-up DIB section with its memory context and BITMAP record.

#include "platform/platform.h"

struct FrameDib {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  BITMAP record{};
};

inline constexpr int kFrameWidth = 800;
inline constexpr int kFrameHeight = 480;

// Creates the section from `reference` (0 on failure); the pixel pointer is read back
// through GetObjectW.
HBITMAP CreateFrameDib(HDC reference, int width, int height);

// Whether two frames described by their records can be composed: same depth and size, 24
// bits per pixel, and both with pixel memory. False for frames not created yet or released.
bool FramesUsable(const BITMAP& background, const BITMAP& composed);
