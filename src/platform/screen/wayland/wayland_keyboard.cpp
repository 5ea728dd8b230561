#include "platform/screen/wayland/wayland_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace {

// The virtual key of a key symbol; 0 for keys the panel has no use for. Letters are their
// capitals and digits themselves, as virtual keys are.
int VirtualKeyOf(xkb_keysym_t symbol) {
  if (symbol >= XKB_KEY_a && symbol <= XKB_KEY_z) return 'A' + static_cast<int>(symbol - XKB_KEY_a);
  if (symbol >= XKB_KEY_A && symbol <= XKB_KEY_Z) return 'A' + static_cast<int>(symbol - XKB_KEY_A);
  if (symbol >= XKB_KEY_0 && symbol <= XKB_KEY_9) return '0' + static_cast<int>(symbol - XKB_KEY_0);
  if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F12) {
    return 0x70 + static_cast<int>(symbol - XKB_KEY_F1);
  }
  switch (symbol) {
    case XKB_KEY_BackSpace:
      return 0x08;
    case XKB_KEY_Tab:
      return 0x09;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return 0x0D;
    case XKB_KEY_Escape:
      return 0x1B;
    case XKB_KEY_space:
      return 0x20;
    case XKB_KEY_Prior:
      return 0x21;
    case XKB_KEY_Next:
      return 0x22;
    case XKB_KEY_End:
      return 0x23;
    case XKB_KEY_Home:
      return 0x24;
    case XKB_KEY_Left:
      return 0x25;
    case XKB_KEY_Up:
      return 0x26;
    case XKB_KEY_Right:
      return 0x27;
    case XKB_KEY_Down:
      return 0x28;
    default:
      return 0;
  }
}

}  // namespace

WaylandKeyboard::WaylandKeyboard() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

WaylandKeyboard::~WaylandKeyboard() {
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

bool WaylandKeyboard::SetKeymap(int fd, std::uint32_t size) {
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  state_ = nullptr;
  keymap_ = nullptr;
  void* text = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  close(fd);
  if (text == MAP_FAILED || context_ == nullptr) return false;
  // The text is `size` bytes at most: a compositor may end it with a NUL or not, and what
  // follows in the mapping's last page is not its.
  const char* chars = static_cast<const char*>(text);
  keymap_ = xkb_keymap_new_from_buffer(context_, chars, strnlen(chars, size),
                                       XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  if (keymap_ == nullptr) return false;
  state_ = xkb_state_new(keymap_);
  return state_ != nullptr;
}

void WaylandKeyboard::SetModifiers(std::uint32_t depressed, std::uint32_t latched,
                                   std::uint32_t locked, std::uint32_t group) {
  if (state_ != nullptr) xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

WaylandKeyboard::Key WaylandKeyboard::Press(std::uint32_t key) const {
  Key result;
  if (state_ == nullptr) return result;
  // Key codes on the wire are evdev codes; XKB's are 8 higher.
  const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state_, key + 8);
  result.virtual_key = VirtualKeyOf(symbol);
  result.ctrl =
      xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
  const int v = result.virtual_key;
  if ((v >= 'A' && v <= 'Z') || (v >= '0' && v <= '9')) {
    result.hook_key = (v >= 'A' && v <= 'Z') ? v - 'A' + 'a' : v;
  }
  return result;
}
