#pragma once
// Making FrameDibs and checking that two can be composed.

#include "app/frame_dib.h"
#include "platform/platform.h"

// Creates the section from `reference` (0 on failure); the pixel pointer is read back
// through GetObjectW.
HBITMAP CreateFrameDib(HDC reference, int width, int height);

// Whether two frames described by their records can be composed: same depth and size, 24
// bits per pixel, and both with pixel memory. False for frames not created yet or released.
bool FramesUsable(const BITMAP& background, const BITMAP& composed);
