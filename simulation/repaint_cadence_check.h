#pragma once
// Invariant 8, a still display is repainted on time: the poll cycle counts its ticks since
// the last repaint (a changed frame, or a reset by the UI), and from the eleventh such tick
// on every tick asks the main window for one repaint (0x503) after re-arming its timer, the
// counter left as it is. The checker counts the ticks itself: a changed frame inside a tick
// (its 0x503 before the re-arm) starts the count again, as does a key handled in the tick
// (the key table checks what the key leaves) and a reset by the UI between ticks, where the
// counter may only stay or go to 0.

#include <cstdint>

#include "simulation/failure_log.h"

namespace simulation {

// The tick whose count reaches this asks for the first repaint of a still display.
inline constexpr std::uint32_t kStillRepaintTick = 11;

class RepaintCadenceCheck {
 public:
  explicit RepaintCadenceCheck(FailureLog& log) : log_(log) {}

  // A poll tick starts; `counter` is the panel's repaint counter now.
  void TickStarted(std::uint32_t counter, std::int64_t now_ms);
  // Inside the tick: a key was handled and left the counter at `counter`.
  void KeyHandled(std::uint32_t counter) { count_ = counter; }
  // Inside the tick: the poll timer was re-armed.
  void Rearmed() { rearmed_ = true; }
  // Inside the tick, outside a key: the poll cycle sent the main window 0x503.
  void FrameReadySent();
  // The tick ends with the panel's counter at `counter`.
  void TickEnded(std::uint32_t counter, std::int64_t now_ms);
  void ProgramEnded() { count_ = 0; }

  std::uint64_t still_repaints() const { return still_repaints_; }

 private:
  FailureLog& log_;
  std::uint32_t count_ = 0;  // ticks since the last repaint, as the checker counts them
  bool in_tick_ = false;
  bool rearmed_ = false;
  int requests_ = 0;  // repaints asked for after the re-arm, in this tick
  std::uint64_t still_repaints_ = 0;
};

}  // namespace simulation
