#pragma once
// What a scaled panel must show and how it must answer taps, for the desktop tests of every
// screen driver: the taps that try each button and each border between two buttons, where
// on the scaled window each is made, and the check of a scaled screen against the panel's
// own unscaled one.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop_session.h"
#include "desktop/packet_log.h"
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

// Taps each point at the window pixel of `scale` that shows it, through `tap` (which presses
// and lifts there, in the window's own pixels), and waits through `wait_until` for each
// release in the packet log. The packets sent from the first tap on, status packets aside.
std::vector<Packet> TapAll(const std::vector<Tap>& taps, const ScreenScale& scale,
                           const std::function<void(int x, int y)>& tap,
                           const std::function<bool(const std::function<bool()>&)>& wait_until,
                           const std::string& packet_log);

// Ends the panel, which writes its unscaled screen to `screenshot` first: that screen.
std::vector<std::uint32_t> EndAndReadUnscaledScreen(Process& panel, const std::string& screenshot);

// The screen read back from the display server against the panel's own unscaled screen: every
// screen pixel's block is one colour (sharp edges, no blur), the blocks are the scale's
// (evenly spaced, none vanished or doubled), and outside the mirrored display (which the
// unit changes at any moment, and the quit blanks) they show that pixel's colour; the clock
// may move between the two readings, so a few pixels may differ. `shown` is the window's
// pixels, `shown_width` by `shown_height`, from its top-left corner.
void ExpectScaledScreen(const std::vector<std::uint32_t>& shown, int shown_width, int shown_height,
                        const std::vector<std::uint32_t>& unscaled, const ScreenScale& scale);

// Whether `now`, read back later at the same place as `before` (both `width` pixels wide, from
// the window's top-left corner), shows the same panel: outside the mirrored display, no more
// pixels differ than the clock can change.
bool ShowsTheSamePanel(const std::vector<std::uint32_t>& before,
                       const std::vector<std::uint32_t>& now, int width, const ScreenScale& scale);

}  // namespace desktop_test
