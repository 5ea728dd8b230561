#pragma once
// Invariant 2, no held button: once no finger is down, no touch press is built after one
// repeat interval (270 ms), and a touch that built presses ends with a touch release built
// after its last press. A release that the full queue then drops is the queue's rule and is
// counted by the packet accounting, not here.
//
// Touch packets are told apart from device-key replies of the same shape by where they are
// built: key replies only inside a poll tick (the device key message), touch packets only
// outside one.

#include <cstdint>

#include "simulation/failure_log.h"
#include "simulation/packet_accounting.h"

namespace simulation {

inline constexpr std::int64_t kTouchRepeatMs = 270;

class HeldButtonCheck {
 public:
  explicit HeldButtonCheck(FailureLog& log) : log_(log) {}

  void FingerDown(std::int64_t now_ms);
  // Call once the touch-up has been handled.
  void FingerUp(std::int64_t now_ms);
  // A packet built by the UI outside a poll tick.
  void TouchPacketBuilt(const Packet& packet, std::int64_t now_ms);
  // The program ended (a touch in progress ends with it).
  void ProgramEnded();

  std::uint64_t presses() const { return presses_; }
  std::uint64_t releases() const { return releases_; }

 private:
  FailureLog& log_;
  bool finger_down_ = false;
  std::int64_t finger_up_ms_ = 0;
  bool press_without_release_ = false;  // in the current touch
  std::uint64_t presses_ = 0;
  std::uint64_t releases_ = 0;
};

// The two touch packet families: a press carries button bits in bytes 3 to 8 and group 0;
// a release is all zero after the header.
bool IsTouchPress(const Packet& packet);
bool IsTouchRelease(const Packet& packet);

}  // namespace simulation
