#pragma once
// The date line under the display window and the big standby clock.

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

inline constexpr std::size_t kStatusTextChars = 100;

struct StatusLine {
  SYSTEMTIME now{};
  std::uint16_t previous_minute = 0;
  wchar_t text[kStatusTextChars] = {};
};

struct App;
// Draws the status text into `dc` (the BackBuffer's): form 1 the date line, any other value
// the big clock.
void DrawStatusText(App& app, HDC dc, int form);

// The text of `form` for `time`, into `out` (kStatusTextChars wide characters).
void FormatStatusText(const SYSTEMTIME& time, int form, wchar_t* out);
