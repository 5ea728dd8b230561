#pragma once
// The touch areas of the full panel, in the order the hit test tries them.

#include <array>
#include <cstdint>
#include <span>

enum class AreaAction : std::uint8_t {
  kFactoryButton,  // queues a touch press with the area's bits
  kNavi,           // gives the screen away at the release
  kAuxCell,        // toggles the AUX mode
  kUsbCell,        // toggles the USB mode
  kScreen,         // switches between the full panel and the strip
  kScreenCell,     // only marks the SCREEN cell as held
  kDisplayWindow,  // toggles the solid look of the mirrored display
};

// Which pair a button belongs to for the byte-5 rule of VOL and FILE MENU.
enum class ButtonPair : std::uint8_t { kNone, kVol, kFileMenu };

struct ButtonArea {
  int button_id;  // 0 for areas without a ButtonId of their own
  AreaAction action;
  int left, right, top, bottom;      // inclusive, in touch-point pixels
  std::array<std::uint8_t, 6> bits;  // bytes 3 to 8 of the touch press
  ButtonPair pair;
  int glow_x, glow_y;
  int glow_strip;  // skin member with the glow frames
};

std::span<const ButtonArea> ButtonAreas();
// The row that gives the glow of `button_id` (1 to 29), or null.
const ButtonArea* GlowOf(int button_id);
