#pragma once
// Invariant 9, a late timer fires once: every timer of the program is followed from its
// arming. It must not fire before it is due, nor while it is stopped; when the thread was
// busy past its due time it fires once, and the next tick counts from then (from the late
// tick itself, or from the re-arm at the end of its work), so a late timer never comes in
// a burst. Whenever the thread has nothing left to do, no timer may be overdue. Each timer
// must be armed with the interval its owner gives it at that moment.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "simulation/failure_log.h"

namespace simulation {

// A timer: its window's handle value and its id.
using TimerName = std::pair<std::uintptr_t, std::uintptr_t>;

class LateTimerCheck {
 public:
  explicit LateTimerCheck(FailureLog& log) : log_(log) {}

  // SetTimer armed `timer` with `interval_ms`; its owner's rule gives `wanted_ms` (0: the
  // panel has no such timer).
  void Armed(TimerName timer, std::int64_t interval_ms, std::int64_t wanted_ms,
             std::int64_t now_ms);
  void Killed(TimerName timer);
  // The timer's WM_TIMER reached its window.
  void Fired(TimerName timer, std::int64_t now_ms);
  // The thread has taken every message that was ready at `now_ms`.
  void Idle(std::int64_t now_ms);
  void ProgramEnded() { timers_.clear(); }

  std::uint64_t late_ticks() const { return late_ticks_; }
  std::int64_t latest_ms() const { return latest_ms_; }

 private:
  struct Running {
    std::int64_t interval_ms;
    std::int64_t due_ms;
  };

  FailureLog& log_;
  std::map<TimerName, Running> timers_;  // the running ones
  std::uint64_t late_ticks_ = 0;
  std::int64_t latest_ms_ = 0;
};

}  // namespace simulation
