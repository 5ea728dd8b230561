#pragma once
// A screen driver shows the layer's screen to a person and feeds their touches and keys back
// through the host API. One class per driver, each with an entry in the bootstrap list
// (screen/drivers/screen_drivers.h): the program asks for one by name, or takes the first
// that can run here.

#include <functional>
#include <string>

struct ScreenDriverOptions {
  // Window pixels per screen pixel, any factor; 0: the largest at which the whole screen fits
  // the display, keeping its shape.
  double scale = 1;
  // On a display larger than the scaled screen: in its middle, rather than its top-left corner.
  bool centred = false;
  // The program that shows the layer's message boxes, one process per box
  // (panel-message-box); empty: they are not shown.
  std::string message_box_program;
  // Keys (lower-case letters, digits) wanted whichever program has the keyboard, where the
  // desktop lets a program take them; they go to the key hook.
  std::string global_keys;
};

class ScreenDriver {
 public:
  // Sees each key press first: a letter or digit as its lower-case character, other keys as
  // the SDL key code; Ctrl held or not. True when it used the key.
  using KeyHook = std::function<bool(int key, bool ctrl)>;

  virtual ~ScreenDriver() = default;

  // The panel's windows show among other programs' windows on a desktop, so the other
  // programs of the car's computer are programs of their own there.
  virtual bool shows_among_programs() const = 0;
  virtual void SetKeyHook(KeyHook hook) = 0;
  // Why the display went away while the panel ran (the driver then asked the program to
  // quit); empty while it has not.
  virtual std::string lost_display() const = 0;
};
