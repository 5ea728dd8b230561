#pragma once
// An 800 x 480, 24-bit, bottom-up DIB section with its memory context and BITMAP record.

#include "platform/platform.h"

struct FrameDib {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  BITMAP record{};
};

// Creates the section from `reference` (0 on failure); the pixel pointer is read back
// through GetObjectW.
HBITMAP CreateFrameDib(HDC reference, int width, int height);
