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
