/*
 * Follows one touch at a time and reports presses that are left without a release or come too
 * late. A press sets press_without_release_, a release clears it, and the flag is examined when
 * the finger goes up and again when the next one goes down.
 */
#include "simulation/held_button_check.h"

#include <string>

namespace simulation {

bool IsTouchPress(const Packet& packet) {
  bool bits = false;
  for (int i = 3; i <= 8; ++i) bits = bits || packet[i] != 0;
  return bits && packet[9] == 0 && packet[10] == 0 && packet[11] == 0;
}

bool IsTouchRelease(const Packet& packet) {
  for (int i = 2; i < 12; ++i) {
    if (packet[i] != 0) return false;
  }
  return true;
}

// A flag still set here comes from a press built after FingerUp cleared it, within the allowed
// interval, that no release followed.
void HeldButtonCheck::FingerDown(std::int64_t now_ms) {
  if (press_without_release_) {
    log_.Report("no held button", "a press built after the last touch ended was never released",
                now_ms);
  }
  finger_down_ = true;
  press_without_release_ = false;
}

void HeldButtonCheck::FingerUp(std::int64_t now_ms) {
  finger_down_ = false;
  finger_up_ms_ = now_ms;
  if (press_without_release_) {
    log_.Report("no held button", "a touch ended without a release after its last press", now_ms);
  }
  press_without_release_ = false;
}

void HeldButtonCheck::TouchPacketBuilt(const Packet& packet, std::int64_t now_ms) {
  if (IsTouchPress(packet)) {
    ++presses_;
    press_without_release_ = true;
    // With the finger lifted at 1000 ms, a press at 1270 ms still passes and one at 1271 ms is
    // reported.
    if (!finger_down_ && now_ms > finger_up_ms_ + kTouchRepeatMs) {
      log_.Report("no held button",
                  "a touch press was built " + std::to_string(now_ms - finger_up_ms_) +
                      " ms after the finger was lifted",
                  now_ms);
    }
  } else if (IsTouchRelease(packet)) {
    ++releases_;
    press_without_release_ = false;
  }
}

void HeldButtonCheck::ProgramEnded() {
  finger_down_ = false;
  press_without_release_ = false;
}

}  // namespace simulation
