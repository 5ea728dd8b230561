#pragma once
// The 800 x 480 screen-compatible surface all panel drawing goes to before one copy to the
// window.

#include "platform/platform.h"

struct BackBuffer {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HGDIOBJ kept_bitmap = nullptr;  // what the context held at creation, selected back at shutdown
};
