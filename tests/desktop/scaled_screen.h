#pragma once
// What a scaled panel must show and how it must answer taps, for the desktop tests of every
// screen driver: the taps that try each button and each border between two buttons, where
// on the scaled window each is made, and the check of a scaled screen against the panel's
// own unscaled one.

#include <cstdint>
#include <vector>

#include "platform/screen/screen_scale.h"
#include "platform/win_types.h"

namespace desktop_test {

// Where the full panel shows the mirrored display.
constexpr RECT kMirror{93, 61, 713, 281};

// A tap: a point of the unscaled screen, and which of the window pixels that show it is
// touched (the first, the middle or the last of its block), so borders are tried exactly.
enum class InBlock { kFirst, kMiddle, kLast };
struct Tap {
  int x, y;
  InBlock at;
};

// The centre of every button, then both sides of every border between two buttons side by
// side: the last window pixel of the left button's last column and the first of the right
// button's first column.
std::vector<Tap> ButtonTaps();

// The window pixel at which `tap` is made on a panel shown at `scale`.
struct WindowPoint {
  int x, y;
};
WindowPoint WindowPointOf(const Tap& tap, const ScreenScale& scale);

// The screen read back from the display server against the panel's own unscaled screen: every
// screen pixel's block is one colour (sharp edges, no blur), the blocks are the scale's
// (evenly spaced, none vanished or doubled), and outside the mirrored display (which the
// unit changes at any moment, and the quit blanks) they show that pixel's colour; the clock
// may move between the two readings, so a few pixels may differ. `shown` is the window's
// pixels, `shown_width` by `shown_height`, from its top-left corner.
void ExpectScaledScreen(const std::vector<std::uint32_t>& shown, int shown_width, int shown_height,
                        const std::vector<std::uint32_t>& unscaled, const ScreenScale& scale);

}  // namespace desktop_test
