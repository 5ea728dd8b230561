/*
 * Keeps the due time of each running timer and checks ticks against it. Armed and Killed maintain
 * the set, Fired judges a tick and sets the next due time, and Idle looks for ticks that failed to
 * come.
 */
#include "simulation/late_timer_check.h"

#include <algorithm>

namespace simulation {
namespace {

std::string Name(TimerName timer) {
  return "timer " + std::to_string(timer.second) + " of window " + std::to_string(timer.first);
}

}  // namespace

void LateTimerCheck::Armed(TimerName timer, std::int64_t interval_ms, std::int64_t wanted_ms,
                           std::int64_t now_ms) {
  if (wanted_ms == 0) {
    log_.Report("late timers fire once", Name(timer) + " is not a timer of the panel", now_ms);
  } else if (interval_ms != wanted_ms) {
    log_.Report("late timers fire once",
                Name(timer) + " armed with " + std::to_string(interval_ms) + " ms, wants " +
                    std::to_string(wanted_ms) + " ms",
                now_ms);
  }
  // Stored even after a report, with the interval really used, so that later ticks are judged by
  // it. Arming a running timer restarts its wait.
  timers_[timer] = Running{interval_ms, now_ms + interval_ms};
}

void LateTimerCheck::Killed(TimerName timer) { timers_.erase(timer); }

void LateTimerCheck::Fired(TimerName timer, std::int64_t now_ms) {
  const auto it = timers_.find(timer);
  if (it == timers_.end()) {
    log_.Report("late timers fire once", Name(timer) + " fired while stopped", now_ms);
    return;
  }
  Running& running = it->second;
  if (now_ms < running.due_ms) {
    log_.Report("late timers fire once",
                Name(timer) + " fired " + std::to_string(running.due_ms - now_ms) +
                    " ms before it was due (a late tick's next one counts from the late tick)",
                now_ms);
    // An early tick leaves the due time unchanged.
    return;
  }
  if (now_ms > running.due_ms) {
    ++late_ticks_;
    latest_ms_ = std::max(latest_ms_, now_ms - running.due_ms);
  }
  // Counted from the tick, not from the old due time: with an interval of 100 ms, a tick due at
  // 1000 and fired at 1250 is next due at 1350, so missed ticks are not made up.
  running.due_ms = now_ms + running.interval_ms;
}

void LateTimerCheck::Idle(std::int64_t now_ms) {
  for (const auto& [timer, running] : timers_) {
    // A timer due exactly now must have fired already, so call this after the ticks of this
    // instant.
    if (running.due_ms <= now_ms) {
      log_.Report(
          "late timers fire once",
          Name(timer) + " was due at " + std::to_string(running.due_ms) + " ms and has not fired",
          now_ms);
      return;
    }
  }
}

}  // namespace simulation
