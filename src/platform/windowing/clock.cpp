/*
 * Answers questions about time from one of two sources fixed at construction: the steady clock,
 * counted from the moment the object was made, or a counter that moves only through Advance. An
 * advance raises the counter first and then runs the listener on the advancing thread, so a waiter
 * it wakes already reads the new time. Dates come separately, from the system clock or from the
 * configured start plus the counter. The free functions at the end go through the platform's
 * single instance, so it must exist before they are called.
 */
#include "platform/windowing/clock.h"

#include <time.h>

#include <chrono>

#include "platform/platform.h"
#include "platform/system.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

}  // namespace

Clock::Clock(const host::Options& options)
    : virtual_(options.virtual_clock),
      virtual_start_(options.virtual_local_time),
      real_start_(steady_clock::now()) {}

std::int64_t Clock::NowMs() const {
  if (virtual_) return virtual_now_.load();
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - real_start_).count();
}

void Clock::Advance(std::int64_t ms) {
  // A zero or negative step returns before the listener too, so nobody is woken for nothing.
  if (!virtual_ || ms <= 0) return;
  virtual_now_.fetch_add(ms);
  std::function<void()> listener;
  {
    // The listener is copied under the lock and called outside it, so it may take other locks or
    // replace itself without deadlocking.
    std::lock_guard lock(listener_mutex_);
    listener = listener_;
  }
  if (listener) listener();
}

// A target already passed gives a negative step, which Advance ignores: at 500, AdvanceTo(300)
// asks for -200 and changes nothing.
void Clock::AdvanceTo(std::int64_t ms) { Advance(ms - NowMs()); }

SYSTEMTIME Clock::LocalTime() const {
  if (virtual_) return AddToSystemTime(virtual_start_, NowMs());
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // std::tm counts years from 1900 and months from 0; SYSTEMTIME wants the full year and months
  // from 1.
  return SYSTEMTIME{static_cast<WORD>(local.tm_year + 1900), static_cast<WORD>(local.tm_mon + 1),
                    static_cast<WORD>(local.tm_wday),        static_cast<WORD>(local.tm_mday),
                    static_cast<WORD>(local.tm_hour),        static_cast<WORD>(local.tm_min),
                    static_cast<WORD>(local.tm_sec),         static_cast<WORD>(ms)};
}

steady_clock::time_point Clock::RealTimePoint(std::int64_t ms) const {
  return real_start_ + milliseconds(ms);
}

void Clock::SetAdvanceListener(std::function<void()> listener) {
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

SYSTEMTIME AddToSystemTime(const SYSTEMTIME& start, std::int64_t ms) {
  using namespace std::chrono;
  // Civil-time arithmetic on a calendar without time zones: the local time is just moved on.
  const sys_days day{year{start.wYear} / month{start.wMonth} / std::chrono::day{start.wDay}};
  const sys_time<milliseconds> then = day + hours{start.wHour} + minutes{start.wMinute} +
                                      seconds{start.wSecond} + milliseconds{start.wMilliseconds} +
                                      milliseconds{ms};
  // Rounding down to the day leaves a remainder of 0 to 24 hours. 31 December 23:59:59.500 plus
  // 600 ms becomes 1 January 00:00:00.100 of the next year.
  const sys_days then_day = floor<days>(then);
  const year_month_day date{then_day};
  const hh_mm_ss time{then - then_day};
  return SYSTEMTIME{static_cast<WORD>(static_cast<int>(date.year())),
                    static_cast<WORD>(static_cast<unsigned>(date.month())),
                    static_cast<WORD>(weekday{then_day}.c_encoding()),
                    static_cast<WORD>(static_cast<unsigned>(date.day())),
                    static_cast<WORD>(time.hours().count()),
                    static_cast<WORD>(time.minutes().count()),
                    static_cast<WORD>(time.seconds().count()),
                    static_cast<WORD>(time.subseconds().count())};
}

// The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(Sys().clock->NowMs()); }

void GetLocalTime(SYSTEMTIME* time) {
  if (time != nullptr) *time = Sys().clock->LocalTime();
}

namespace host {

std::int64_t NowMs() { return Sys().clock->NowMs(); }

void AdvanceClock(std::uint32_t ms) { Sys().clock->Advance(ms); }

}  // namespace host
