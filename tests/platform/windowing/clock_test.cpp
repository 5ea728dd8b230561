// The layer's clock: virtual time, local time and Sleep.

#include "platform/windowing/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "support/platform_fixture.h"

namespace {

// Year, month, day, weekday, hour, minute, second, millisecond: printable and comparable.
auto Fields(const SYSTEMTIME& t) {
  return std::tuple(t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond,
                    t.wMilliseconds);
}

TEST(ClockTest, VirtualLocalTimeIsTheStartPlusTheElapsedTimeWithItsWeekday) {
  struct Case {
    SYSTEMTIME start;
    std::uint32_t elapsed_ms;
    SYSTEMTIME expected;
  };
  const Case cases[] = {
      // Monday 5 January 2026, as given.
      {{2026, 1, 1, 5, 0, 0, 0, 0}, 0, {2026, 1, 1, 5, 0, 0, 0, 0}},
      {{2026, 1, 1, 5, 0, 0, 0, 0}, 86400000 + 3723004, {2026, 1, 2, 6, 1, 2, 3, 4}},
      // Across the year's end into a Thursday.
      {{2025, 12, 3, 31, 23, 59, 59, 500}, 700, {2026, 1, 4, 1, 0, 0, 0, 200}},
      // Leap day.
      {{2024, 2, 3, 28, 12, 0, 0, 0}, 86400000, {2024, 2, 4, 29, 12, 0, 0, 0}},
      // The weekday comes from the date, not from the start's field.
      {{2026, 3, 0, 1, 0, 0, 0, 0}, 86400000 * 7u, {2026, 3, 0, 8, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    host::Options options = VirtualClockOptions();
    options.virtual_local_time = c.start;
    host::Platform platform(options);
    host::AdvanceClock(c.elapsed_ms);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(Fields(now), Fields(c.expected)) << "after " << c.elapsed_ms << " ms";
  }
}

TEST(ClockTest, VirtualTimeMovesOnlyByAdvanceRunForAndSleep) {
  host::Platform platform(VirtualClockOptions());
  EXPECT_EQ(host::NowMs(), 0);
  EXPECT_EQ(GetTickCount(), 0u);
  host::AdvanceClock(250);
  EXPECT_EQ(GetTickCount(), 250u);
  Sleep(500);
  EXPECT_EQ(host::NowMs(), 750);
  host::RunFor(1000);
  EXPECT_EQ(host::NowMs(), 1750);
}

TEST(ClockTest, RealLocalTimeHasTheWeekdayOfItsDate) {
  host::Options options = VirtualClockOptions();
  options.virtual_clock = false;
  host::Platform platform(options);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  using namespace std::chrono;
  const weekday expected{year_month_day{year{now.wYear} / month{now.wMonth} / day{now.wDay}}};
  EXPECT_EQ(now.wDayOfWeek, expected.c_encoding());
  EXPECT_GE(now.wYear, 2024);
}

}  // namespace
