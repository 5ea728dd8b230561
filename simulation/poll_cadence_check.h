#pragma once
// Invariant 5, polling never stops: from the end of one poll tick (or of the link start-up)
// to the start of the next there are at most 300 ms, the longest interval a tick arms. Time
// a tick spends in its transfers, reconnects and the UI's handling of its messages lies
// inside the tick. In the single-threaded simulation a touch handler's own 50 ms wait also
// holds the next tick up, so each touch handled in between adds 50 ms, and a load that
// holds the thread up adds its length.

#include <cstdint>

#include "simulation/failure_log.h"

namespace simulation {

inline constexpr std::int64_t kLongestPollIntervalMs = 300;
inline constexpr std::int64_t kTouchWaitMs = 50;

class PollCadenceCheck {
 public:
  explicit PollCadenceCheck(FailureLog& log) : log_(log) {}

  // The link has started and armed the first tick.
  void LinkStarted(std::int64_t now_ms);
  void TickStarted(std::int64_t now_ms);
  void TickEnded(std::int64_t now_ms);
  void TouchHandled() { ++touches_since_tick_; }
  void ThreadBusy(std::int64_t ms) { busy_ms_ += ms; }
  // Between steps: a tick that is overdue counts as stopped polling even before it comes.
  void Check(std::int64_t now_ms);
  void ProgramEnded() { polling_ = false; }

  std::uint64_t ticks() const { return ticks_; }
  std::int64_t longest_gap_ms() const { return longest_gap_ms_; }

 private:
  std::int64_t Allowed() const {
    return kLongestPollIntervalMs + kTouchWaitMs * touches_since_tick_ + busy_ms_;
  }

  FailureLog& log_;
  bool polling_ = false;
  bool in_tick_ = false;
  std::int64_t last_end_ms_ = 0;
  std::int64_t touches_since_tick_ = 0;
  std::int64_t busy_ms_ = 0;  // loads since the last tick
  std::uint64_t ticks_ = 0;
  std::int64_t longest_gap_ms_ = 0;
};

}  // namespace simulation
