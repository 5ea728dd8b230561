#pragma once
// The state of the date line under the display window and of the big standby clock.

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

inline constexpr std::size_t kStatusTextChars = 100;

struct StatusLine {
  SYSTEMTIME now{};
  std::uint16_t previous_minute = 0;
  wchar_t text[kStatusTextChars] = {};
};
