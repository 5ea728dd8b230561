#pragma once
// The compositor's keyboard map (xkbcommon) and what a key press means to the panel: a letter
// or digit for the key hook, and the platform's virtual key. Driver thread only.

#include <cstdint>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class WaylandKeyboard {
 public:
  struct Key {
    int hook_key = 0;     // a letter (lower case) or digit; 0 for other keys
    int virtual_key = 0;  // 0 for keys the panel has no use for
    bool ctrl = false;
  };

  WaylandKeyboard();
  ~WaylandKeyboard();
  WaylandKeyboard(const WaylandKeyboard&) = delete;
  WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

  // The map the compositor sent (XKB v1 text in `fd`, which this closes). False when it
  // cannot be read; keys then mean nothing until a good one comes.
  bool SetKeymap(int fd, std::uint32_t size);
  void SetModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                    std::uint32_t group);
  // A key pressed (the compositor's key code).
  Key Press(std::uint32_t key) const;

 private:
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};
