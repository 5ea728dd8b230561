#pragma once
// The kinds of event the simulation draws, and how often each is drawn relative to the
// others. Weights can be changed per run: "--weights tap=10,unplug_long=0".

#include <array>
#include <string>
#include <string_view>

namespace simulation {

enum class EventKind {
  kTap,              // a short touch on a button or cell
  kHold,             // a long touch on a button or cell: the touch repeat runs
  kSlide,            // down on one place, up on another
  kDeadZone,         // a touch between buttons
  kNearCloseBox,     // a touch on the area around the close box
  kCloseBox,         // the close box itself: the program ends and starts again
  kTouchAnywhere,    // any point of the screen
  kKey,              // one key code of the key table
  kUnknownKey,       // a key code outside the table
  kKeyBurst,         // several key codes at once, with a display change: keys inside a frame
  kModeSwitchTouch,  // a mode switch with a touch right behind it
  kUnitButton,       // a button on the factory unit itself changes its display
  kRandomRows,       // random page rows and row ids inside frames
  kGarbage,          // mailbox reads of random bytes
  kShortReads,
  kFailedReads,
  kFailedWrites,
  kUnplugShort,      // unplugged for up to 1.5 s
  kUnplugLong,       // unplugged for up to 90 s
  kSignatureGone,    // the signature sector reads empty for a while, and a reconnect is due
  kNavigationFront,  // the navigation application comes to the front
  kSettingsFault,    // between two programs the settings file is removed, cut, made
                     // unreadable or filled with junk
  kRestart,          // the program ends and starts again
  kPowerCutInSave,   // the power goes during the next save, its writes stopped at a random
                     // point; then the program starts again
  kLoad,             // the program's thread is held up for up to 1.5 s: its timers come late
};
inline constexpr std::size_t kEventKinds = static_cast<std::size_t>(EventKind::kLoad) + 1;

struct EventWeights {
  std::array<int, kEventKinds> weights;

  EventWeights();  // the defaults
  int& operator[](EventKind kind) { return weights[static_cast<std::size_t>(kind)]; }
  int operator[](EventKind kind) const { return weights[static_cast<std::size_t>(kind)]; }
  int total() const;
};

// The name of a kind as --weights writes it ("unplug_long").
std::string_view EventName(EventKind kind);

// Applies "name=weight,name=weight" to `weights`; false with a message for an unknown name
// or a weight that is not a number from 0 to 1000000.
bool ParseWeights(std::string_view text, EventWeights* weights, std::string* error);

}  // namespace simulation
