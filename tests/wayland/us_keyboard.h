#pragma once
// A US keyboard as Wayland compositors describe it to their clients: the keymap, as a file to
// hand over, and the evdev key codes of its letters and digits.

#include <cstdint>

namespace wayland_test {

// The evdev key code of a letter or digit; 0 for any other character.
std::uint32_t KeyCodeOf(char key);

// The default (US) keymap in the text format, in a memory file: its descriptor (the caller
// closes it) and its size with the closing NUL; fd -1 when it could not be made.
struct KeymapFile {
  int fd = -1;
  std::uint32_t size = 0;
};
KeymapFile UsKeymap();

}  // namespace wayland_test
