/*
 * Finds a key code from a character's place in its keyboard row, and has libxkbcommon write out
 * the default keymap for a memory file.
 */
#include "wayland/us_keyboard.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

namespace wayland_test {

std::uint32_t KeyCodeOf(char key) {
  // Evdev numbers the keys of each row in sequence, so the place is added to the row's first code:
  // 'e' is at 2, giving KEY_Q + 2, which is KEY_E. Capitals are not found.
  constexpr std::string_view kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr std::uint32_t kFirstCodes[] = {KEY_1, KEY_Q, KEY_A, KEY_Z};
  for (std::size_t row = 0; row < std::size(kRows); ++row) {
    const std::size_t at = kRows[row].find(key);
    if (at != std::string_view::npos) return kFirstCodes[row] + static_cast<std::uint32_t>(at);
  }
  return 0;
}

KeymapFile UsKeymap() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      context != nullptr ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)
                         : nullptr;
  char* text =
      keymap != nullptr ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  KeymapFile file;
  if (text != nullptr) {
    const std::size_t size = std::strlen(text) + 1;
    file.fd = memfd_create("panel-test-keymap", MFD_CLOEXEC);
    // A short write counts as a failure, so a descriptor is returned only with the whole keymap
    // behind it.
    if (file.fd >= 0 && write(file.fd, text, size) == static_cast<ssize_t>(size)) {
      file.size = static_cast<std::uint32_t>(size);
    } else if (file.fd >= 0) {
      close(file.fd);
      file.fd = -1;
    }
    std::free(text);
  }
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  return file;
}

}  // namespace wayland_test
