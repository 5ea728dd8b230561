/*
 * Measures the time since the last tick ended and holds it against Allowed(). TickStarted judges a
 * gap once the tick comes, Check while it is still awaited. LinkStarted and TickEnded restart the
 * measure and clear the allowances.
 */
#include "simulation/poll_cadence_check.h"

#include <algorithm>
#include <string>

namespace simulation {

void PollCadenceCheck::LinkStarted(std::int64_t now_ms) {
  polling_ = true;
  in_tick_ = false;
  last_end_ms_ = now_ms;
  touches_since_tick_ = 0;
  busy_ms_ = 0;
}

void PollCadenceCheck::TickStarted(std::int64_t now_ms) {
  ++ticks_;
  in_tick_ = true;
  if (!polling_) return;
  const std::int64_t gap = now_ms - last_end_ms_;
  longest_gap_ms_ = std::max(longest_gap_ms_, gap);
  // With two touches and a 120 ms load, 300 + 2 * 50 + 120 = 520 ms still passes and 521 fails.
  if (gap > Allowed()) {
    log_.Report("polling never stops",
                "a poll tick came " + std::to_string(gap) + " ms after the previous one ended",
                now_ms);
  }
}

void PollCadenceCheck::TickEnded(std::int64_t now_ms) {
  in_tick_ = false;
  last_end_ms_ = now_ms;
  touches_since_tick_ = 0;
  busy_ms_ = 0;
}

void PollCadenceCheck::Check(std::int64_t now_ms) {
  if (!polling_ || in_tick_) return;
  if (now_ms - last_end_ms_ > Allowed()) {
    log_.Report("polling never stops",
                "no poll tick for " + std::to_string(now_ms - last_end_ms_) + " ms", now_ms);
  }
}

}  // namespace simulation
