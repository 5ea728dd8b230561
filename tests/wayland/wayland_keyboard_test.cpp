// What the compositor's key presses mean to the panel: the keyboard map comes as XKB text in a
// file, as a compositor sends it (here a US map), and keys as evdev codes with modifier masks.

#include "platform/screen/wayland/wayland_keyboard.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <string>

namespace {

// The compositor's side: the map as a file, and the mask of a modifier.
class CompositorKeymap {
 public:
  CompositorKeymap()
      : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)),
        keymap_(xkb_keymap_new_from_names(context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)) {}
  ~CompositorKeymap() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
  }
  // A file holding the map's text and its ending NUL, and its size; -1 when there is none.
  int File(std::uint32_t* size) const {
    if (keymap_ == nullptr) return -1;
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    *size = static_cast<std::uint32_t>(std::strlen(text) + 1);
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text, *size) == static_cast<ssize_t>(*size);
    std::free(text);
    if (!written && fd >= 0) close(fd);
    return written ? fd : -1;
  }
  std::uint32_t Mask(const char* modifier) const {
    return 1u << xkb_keymap_mod_get_index(keymap_, modifier);
  }

 private:
  xkb_context* context_;
  xkb_keymap* keymap_;
};

struct KeyCase {
  const char* name;
  std::uint32_t key;  // evdev code
  const char* held;   // a modifier held, or null
  int hook_key;
  int virtual_key;
  bool ctrl;
};

class WaylandKeyboardTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WaylandKeyboardTest, PressMeansTheKeyOfTheMap) {
  const KeyCase& c = GetParam();
  CompositorKeymap compositor;
  std::uint32_t size = 0;
  const int fd = compositor.File(&size);
  ASSERT_GE(fd, 0) << "no US keyboard map (xkb-data)";
  WaylandKeyboard keyboard;
  ASSERT_TRUE(keyboard.SetKeymap(fd, size));
  keyboard.SetModifiers(c.held != nullptr ? compositor.Mask(c.held) : 0, 0, 0, 0);
  const WaylandKeyboard::Key key = keyboard.Press(c.key);
  EXPECT_EQ(key.hook_key, c.hook_key);
  EXPECT_EQ(key.virtual_key, c.virtual_key);
  EXPECT_EQ(key.ctrl, c.ctrl);
}

INSTANTIATE_TEST_SUITE_P(
    , WaylandKeyboardTest,
    ::testing::Values(KeyCase{"Letter", KEY_S, nullptr, 's', 'S', false},
                      KeyCase{"ShiftedLetterIsTheSameKey", KEY_S, XKB_MOD_NAME_SHIFT, 's', 'S',
                              false},
                      KeyCase{"Digit", KEY_3, nullptr, '3', '3', false},
                      KeyCase{"CtrlLetter", KEY_X, XKB_MOD_NAME_CTRL, 'x', 'X', true},
                      KeyCase{"Escape", KEY_ESC, nullptr, 0, 0x1B, false},
                      KeyCase{"Enter", KEY_ENTER, nullptr, 0, 0x0D, false},
                      KeyCase{"Arrow", KEY_LEFT, nullptr, 0, 0x25, false},
                      KeyCase{"FunctionKey", KEY_F2, nullptr, 0, 0x71, false},
                      KeyCase{"KeyOfNoUse", KEY_LEFTSHIFT, nullptr, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaylandKeyboardMapTest, AMapWithoutItsNulIsReadToItsSizeOnly) {
  CompositorKeymap compositor;
  std::uint32_t size = 0;
  const int fd = compositor.File(&size);
  ASSERT_GE(fd, 0) << "no US keyboard map (xkb-data)";
  // The size leaves the NUL out, and the file goes on with what is not the map's.
  const std::uint32_t text_size = size - 1;
  const char beyond[] = "} garbage beyond the map";
  ASSERT_EQ(pwrite(fd, beyond, sizeof beyond, text_size), static_cast<ssize_t>(sizeof beyond));
  WaylandKeyboard keyboard;
  ASSERT_TRUE(keyboard.SetKeymap(fd, text_size));
  EXPECT_EQ(keyboard.Press(KEY_S).virtual_key, 'S');
}

TEST(WaylandKeyboardMapTest, KeysMeanNothingWithoutAReadableMap) {
  WaylandKeyboard keyboard;
  const int fd = memfd_create("empty-keymap", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  const char garbage[] = "not a keyboard map";
  ASSERT_EQ(write(fd, garbage, sizeof garbage), static_cast<ssize_t>(sizeof garbage));
  EXPECT_FALSE(keyboard.SetKeymap(fd, sizeof garbage));
  const WaylandKeyboard::Key key = keyboard.Press(KEY_S);
  EXPECT_EQ(key.hook_key, 0);
  EXPECT_EQ(key.virtual_key, 0);
}

}  // namespace
