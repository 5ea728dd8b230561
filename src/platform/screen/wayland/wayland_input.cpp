/*
 * Turns the seat's pointer, touch and keyboard events into the panel's input. The seat listener
 * takes and drops devices as capabilities change. The pointer and touch listeners reduce a
 * left-button drag or a first finger to one press, which Touch and TouchMove map to screen pixels
 * and inject, while keys pass through the keymap, then the hook, then injection. The two held
 * flags are the state the handlers share: a press from one device is refused while the other holds
 * one.
 */
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>

#include "platform/screen/wayland/wayland_desktop.h"
#include "platform/screen/wayland/wayland_screen_driver.h"

POINT WaylandScreenDriver::ScreenPointOf(double x, double y) const {
  // The surface point (logical) in the picture's pixels, then the screen pixel that shows.
  const RECT logical = scale_.WindowRectOf(layer_.input_rect);
  const RECT pixels = pixel_scale_.WindowRectOf(layer_.input_rect);
  // The same rectangle measured in picture pixels and in logical units gives the ratio for each
  // axis. An empty logical rectangle divides by 1 instead of 0.
  const double per_x = static_cast<double>(pixels.right - pixels.left) /
                       std::max<LONG>(logical.right - logical.left, 1);
  const double per_y = static_cast<double>(pixels.bottom - pixels.top) /
                       std::max<LONG>(logical.bottom - logical.top, 1);
  // With 600 pixels over 400 logical units per_x is 1.5, so x = 10.5 gives 15.75 and lands on
  // pixel 15 from the left edge. A held drag can run past the edge, and floor keeps such points
  // outside: x = -0.4 gives -0.6 and so -1, where a plain cast would give 0, a pixel inside.
  return POINT{pixel_scale_.ScreenX(pixels.left + static_cast<int>(std::floor(x * per_x))),
               pixel_scale_.ScreenY(pixels.top + static_cast<int>(std::floor(y * per_y)))};
}

// Handlers for a lift clear their held flag before they call this with down false. With the flag
// still set, the last step would be skipped and an emptied surface would not be refreshed away.
void WaylandScreenDriver::Touch(double x, double y, bool down) {
  // Only a press claims the front, and does so before it is injected. A lift may arrive after the
  // panel hid, and claiming the front then would undo the hide.
  if (down && desktop_ != nullptr) desktop_->OwnSurfaceToFront();
  const POINT point = ScreenPointOf(x, y);
  host::InjectTouch(point.x, point.y, down);
  // The lift has been delivered; a surface kept only for it can go now.
  if (!down && layer_.empty && !pointer_held_ && !touch_held_) {
    screen_changed_ = true;
    Refresh();
  }
}

void WaylandScreenDriver::TouchMove(double x, double y) {
  const POINT point = ScreenPointOf(x, y);
  host::InjectTouchMove(point.x, point.y);
}

// Ctrl+A gives hook_key 'a' and virtual_key 'A': the hook is asked first with ('a', true), and if
// it returns true the key goes no further, else 'A' is injected with ctrl. F1 has hook_key 0, so
// it skips the hook.
void WaylandScreenDriver::Key(std::uint32_t key) {
  const WaylandKeyboard::Key pressed = keymap_.Press(key);
  if (pressed.hook_key != 0) {
    KeyHook hook;
    {
      // The hook is copied under the lock and called after it is released, so a hook that leads
      // back to code taking mutex_ does not deadlock. A hook replaced in between may still run
      // this once.
      std::lock_guard lock(mutex_);
      hook = key_hook_;
    }
    if (hook && hook(pressed.hook_key, pressed.ctrl)) return;
  }
  if (pressed.virtual_key != 0) host::InjectKey(pressed.virtual_key, pressed.ctrl);
}

const wl_seat_listener WaylandScreenDriver::kSeatListener{
    // capabilities
    [](void* data, wl_seat* seat, std::uint32_t capabilities) {
      // The event carries the whole set of capabilities, not a change, so each bit is compared
      // with the object already held. A repeated event with the same bits does nothing.
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
      const bool touch = (capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0;
      const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
      if (pointer && screen->pointer_ == nullptr) {
        screen->pointer_ = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(screen->pointer_, &kPointerListener, screen);
      } else if (!pointer && screen->pointer_ != nullptr) {
        // The mouse went (unplugged with a button down): its press ends there.
        if (screen->pointer_held_) screen->ReleaseHeldPress();
        LetGo(screen->pointer_, screen->globals_->seat_version, WL_POINTER_RELEASE_SINCE_VERSION,
              &wl_pointer_release);
        screen->pointer_ = nullptr;
        // An object that was let go sends no leave event, so the flag is cleared here. Left true,
        // it would let the next mouse's button count before that mouse has entered the surface.
        screen->layer_.pointer_on = false;
      }
      if (touch && screen->touch_ == nullptr) {
        screen->touch_ = wl_seat_get_touch(seat);
        wl_touch_add_listener(screen->touch_, &kTouchListener, screen);
      } else if (!touch && screen->touch_ != nullptr) {
        // The touch screen went (unplugged with a finger down): its touch ends there.
        if (screen->touch_held_) screen->ReleaseHeldPress();
        LetGo(screen->touch_, screen->globals_->seat_version, WL_TOUCH_RELEASE_SINCE_VERSION,
              &wl_touch_release);
        screen->touch_ = nullptr;
      }
      if (keyboard && screen->keyboard_ == nullptr) {
        screen->keyboard_ = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(screen->keyboard_, &kKeyboardListener, screen);
      } else if (!keyboard && screen->keyboard_ != nullptr) {
        // Unlike the other two devices there is no press to end first: keys act when pressed and
        // leave nothing held.
        LetGo(screen->keyboard_, screen->globals_->seat_version, WL_KEYBOARD_RELEASE_SINCE_VERSION,
              &wl_keyboard_release);
        screen->keyboard_ = nullptr;
      }
    },
    [](void*, wl_seat*, const char*) {},  // name
};

const wl_pointer_listener WaylandScreenDriver::kPointerListener{
    // enter
    [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      // Button events name neither surface nor position, so both are remembered from here and from
      // motion. The surface is null when it was destroyed while the event was on its way.
      screen->layer_.pointer_on = surface != nullptr && surface == screen->layer_.surface;
      screen->pointer_x_ = wl_fixed_to_double(x);
      screen->pointer_y_ = wl_fixed_to_double(y);
    },
    // leave: a press that leaves without its lift ends there, at the window that took it.
    [](void* data, wl_pointer*, std::uint32_t, wl_surface*) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      screen->layer_.pointer_on = false;
      if (screen->pointer_held_) {
        screen->pointer_held_ = false;
        screen->Touch(screen->pointer_x_, screen->pointer_y_, false);
      }
    },
    // motion
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      screen->pointer_x_ = wl_fixed_to_double(x);
      screen->pointer_y_ = wl_fixed_to_double(y);
      // Movement without a held button is only remembered, so hovering reaches no window.
      if (screen->pointer_held_) screen->TouchMove(screen->pointer_x_, screen->pointer_y_);
    },
    // button
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
       std::uint32_t state) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      // A button release after the pointer left is dropped here too; the leave handler has already
      // ended that press.
      if (button != BTN_LEFT || !screen->layer_.pointer_on) return;
      const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
      // One press at a time: the mouse's while a finger is down is not the panel's.
      if (down && screen->touch_held_) return;
      // This also drops the release of a press that was refused. A button pressed while a finger
      // is down leaves pointer_held_ false, so its release, also false, matches and returns.
      if (down == screen->pointer_held_) return;
      screen->pointer_held_ = down;
      screen->Touch(screen->pointer_x_, screen->pointer_y_, down);
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},  // axis
    [](void*, wl_pointer*) {},                                            // frame
    [](void*, wl_pointer*, std::uint32_t) {},                             // axis_source
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},              // axis_stop
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},               // axis_discrete
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},               // axis_value120
};

const wl_touch_listener WaylandScreenDriver::kTouchListener{
    // down: the first finger is the touch; others, or a finger while the mouse button is
    // down, are not the panel's.
    [](void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface, std::int32_t id,
       wl_fixed_t x, wl_fixed_t y) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      if (screen->touch_held_ || screen->pointer_held_ || surface == nullptr ||
          surface != screen->layer_.surface) {
        return;
      }
      // The id ties later events to this finger. A second finger that was refused stays ignored
      // even after the first lifts, since its movements bring no new down event.
      screen->touch_held_ = true;
      screen->touch_id_ = id;
      screen->touch_x_ = wl_fixed_to_double(x);
      screen->touch_y_ = wl_fixed_to_double(y);
      screen->Touch(screen->touch_x_, screen->touch_y_, true);
    },
    // up
    [](void* data, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t id) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      if (!screen->touch_held_ || id != screen->touch_id_) return;
      screen->touch_held_ = false;
      // An up event has no position, so the lift goes to the last point told by down or motion.
      screen->Touch(screen->touch_x_, screen->touch_y_, false);
    },
    // motion
    [](void* data, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      if (!screen->touch_held_ || id != screen->touch_id_) return;
      screen->touch_x_ = wl_fixed_to_double(x);
      screen->touch_y_ = wl_fixed_to_double(y);
      screen->TouchMove(screen->touch_x_, screen->touch_y_);
    },
    [](void*, wl_touch*) {},  // frame
    // cancel: the compositor took the touch; it ends where it was.
    [](void* data, wl_touch*) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      // A cancel names no finger because it covers the whole touch sequence, so there is no id to
      // compare.
      if (!screen->touch_held_) return;
      screen->touch_held_ = false;
      screen->Touch(screen->touch_x_, screen->touch_y_, false);
    },
    [](void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {},  // shape
    [](void*, wl_touch*, std::int32_t, wl_fixed_t) {},              // orientation
};

const wl_keyboard_listener WaylandScreenDriver::kKeyboardListener{
    // keymap
    [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !screen->keymap_.SetKeymap(fd, size)) {
        // SetKeymap closes the descriptor whether it succeeds or not, but the condition above does
        // not reach it for another format. Closing only in that case makes it exactly once on each
        // path.
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) close(fd);
        std::fprintf(stderr, "panel: cannot read the Wayland keyboard map; keys are ignored\n");
      }
    },
    // enter
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
      auto* screen = static_cast<WaylandScreenDriver*>(data);
      if (screen->desktop_ == nullptr || surface == nullptr || surface != screen->layer_.surface)
        return;
      screen->desktop_->OwnSurfaceToFront();
    },
    // leave: not the end of the front, which another program's activation or a hide ends
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    // key
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
       std::uint32_t state) {
      // Releases are dropped, and the repeat rate is not used either, so a key held down counts
      // once.
      if (state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<WaylandScreenDriver*>(data)->Key(key);
    },
    // modifiers
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
       std::uint32_t locked, std::uint32_t group) {
      // Press reads both the key's symbol and the Ctrl state from what is stored here; without
      // this call Ctrl would not show as active.
      static_cast<WaylandScreenDriver*>(data)->keymap_.SetModifiers(depressed, latched, locked,
                                                                    group);
    },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},  // repeat_info
};
