#pragma once
// The date line under the display window and the big standby clock.

#include <cstdint>

#include "platform/platform.h"

struct StatusLine {
  SYSTEMTIME now{};
  std::uint16_t previous_minute = 0;
  wchar_t text[100] = {};
};

struct App;
// Draws the status text into `dc` (the BackBuffer's): form 1 the date line, any other value
// the big clock.
void DrawStatusText(App& app, HDC dc, int form);
