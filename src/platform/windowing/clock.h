#pragma once
// The layer's one clock: real (steady time for timers, the system's local time for
// GetLocalTime) or virtual (moves only when told to, for deterministic tests).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/host.h"
#include "platform/win_types.h"

class Clock {
 public:
  explicit Clock(const host::Options& options);

  bool is_virtual() const { return virtual_; }
  // Milliseconds since the platform started.
  std::int64_t NowMs() const;
  // Virtual clock only: moves time forward (never back) and tells the listener.
  void Advance(std::int64_t ms);
  void AdvanceTo(std::int64_t ms);
  // The wall-clock date and time: the system's local time, or under the virtual clock the
  // configured start plus the virtual time elapsed.
  SYSTEMTIME LocalTime() const;
  // Real clock: the steady-clock instant of a layer time, for timed waits.
  std::chrono::steady_clock::time_point RealTimePoint(std::int64_t ms) const;
  // Called after every advance of the virtual clock, so waiters for timers wake.
  void SetAdvanceListener(std::function<void()> listener);

 private:
  const bool virtual_;
  const SYSTEMTIME virtual_start_;
  const std::chrono::steady_clock::time_point real_start_;
  std::atomic<std::int64_t> virtual_now_{0};
  std::mutex listener_mutex_;
  std::function<void()> listener_;
};

// Adds `ms` to a date and time, with the weekday of the result.
SYSTEMTIME AddToSystemTime(const SYSTEMTIME& start, std::int64_t ms);
