// Window timers under the virtual clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "platform/windowing/window_system.h"
#include "support/platform_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// (tick time, timer id) of every WM_TIMER a window received.
class TimersTest : public PlatformTest {
 protected:
  TimersTest() {
    windows_.SetHandler([this](HWND hwnd, UINT msg, WPARAM id, LPARAM) -> std::optional<LRESULT> {
      if (msg != WM_TIMER) return std::nullopt;
      // Recorded before on_tick_ runs, so the time is that of the tick's start even when the
      // callback sleeps.
      ticks_.emplace_back(host::NowMs(), id);
      if (on_tick_) on_tick_(hwnd, id);
      return 0;
    });
    hwnd_ = windows_.Create(L"Timed", {0, 0, 10, 10});
  }

  RecordingClass windows_{L"Recorder"};
  HWND hwnd_ = nullptr;
  std::vector<std::pair<std::int64_t, WPARAM>> ticks_;
  // Empty unless a test sets it; extra work to do inside each tick.
  std::function<void(HWND, WPARAM)> on_tick_;
};

using Tick = std::pair<std::int64_t, WPARAM>;

// Re-armed: the tick at 100 works until 130, and SetTimer then counts 100 ms from there, giving
// 230 and 360. Periodic: the work does not shift the schedule, so ticks stay at 100, 200, 300 and
// 400, the last falling exactly on the end of the run.
TEST_F(TimersTest, ATimerReArmedAtTheEndOfItsTickCountsFromTheReArm) {
  struct Case {
    bool rearm;
    std::vector<Tick> expected;
  };
  // Each tick works for 30 ms of virtual time.
  const Case cases[] = {
      {true, {{100, 1}, {230, 1}, {360, 1}}},
      {false, {{100, 1}, {200, 1}, {300, 1}, {400, 1}}},
  };
  for (const Case& c : cases) {
    ticks_.clear();
    on_tick_ = [&](HWND hwnd, WPARAM id) {
      if (c.rearm) KillTimer(hwnd, id);
      Sleep(30);
      if (c.rearm) SetTimer(hwnd, id, 100, nullptr);
    };
    // The clock is not reset between cases, so ticks are compared relative to this start.
    const std::int64_t start = host::NowMs();
    ASSERT_EQ(SetTimer(hwnd_, 1, 100, nullptr), 1u);
    host::RunFor(400);
    KillTimer(hwnd_, 1);
    for (Tick& tick : ticks_) tick.first -= start;
    EXPECT_EQ(ticks_, c.expected) << (c.rearm ? "re-armed" : "periodic");
  }
}

TEST_F(TimersTest, SetTimerWithAnIdInUseReplacesThatTimerOnly) {
  SetTimer(hwnd_, 1, 100, nullptr);
  SetTimer(hwnd_, 2, 300, nullptr);
  host::RunFor(50);
  SetTimer(hwnd_, 1, 200, nullptr);  // from now (50): due at 250, 450
  // Ends at 500, before the next ticks of timer 2 (600) and timer 1 (650).
  host::RunFor(450);
  EXPECT_THAT(ticks_, ElementsAre(Tick{250, 1}, Tick{300, 2}, Tick{450, 1}));
}

TEST_F(TimersTest, KillTimerStopsItAndReportsWhetherItRan) {
  SetTimer(hwnd_, 3, 100, nullptr);
  host::RunFor(150);
  EXPECT_TRUE(KillTimer(hwnd_, 3));
  EXPECT_FALSE(KillTimer(hwnd_, 3));
  host::RunFor(1000);
  EXPECT_THAT(ticks_, ElementsAre(Tick{100, 3}));
}

TEST_F(TimersTest, ALateTimerFiresOnceAndTheEarliestDueComesFirst) {
  SetTimer(hwnd_, 1, 300, nullptr);
  SetTimer(hwnd_, 2, 100, nullptr);
  // Moves the time without delivering messages; RunFor(0) then delivers what is due, so both ticks
  // carry the time 1000 and not 100 or 300.
  host::AdvanceClock(1000);
  host::RunFor(0);
  // No backlog: one tick each, the one due first (timer 2) first.
  EXPECT_THAT(ticks_, ElementsAre(Tick{1000, 2}, Tick{1000, 1}));
  ticks_.clear();
  // Ends at 1150: enough for timer 2's next 100 ms, too short for timer 1's 300.
  host::RunFor(150);
  EXPECT_THAT(ticks_, ElementsAre(Tick{1100, 2}));
}

TEST_F(TimersTest, TheTimerObserverSeesEachArmingWithItsIntervalAndEachKillThatStoppedOne) {
  using Event = std::tuple<HWND, UINT_PTR, std::uint32_t>;
  std::vector<Event> events;
  host::SetTimerObserver(
      [](void* context, HWND hwnd, UINT_PTR id, std::uint32_t interval_ms) {
        static_cast<std::vector<Event>*>(context)->emplace_back(hwnd, id, interval_ms);
      },
      &events);
  SetTimer(hwnd_, 1, 100, nullptr);
  SetTimer(hwnd_, 2, 1, nullptr);  // raised to the shortest interval the layer keeps
  KillTimer(hwnd_, 1);
  KillTimer(hwnd_, 1);  // stops nothing
  // Removed before timer 3 is armed, so that arming must not show up in events.
  host::SetTimerObserver(nullptr, nullptr);
  SetTimer(hwnd_, 3, 100, nullptr);
  EXPECT_THAT(events, ElementsAre(Event{hwnd_, 1, 100}, Event{hwnd_, 2, kMinimumTimerMs},
                                  Event{hwnd_, 1, 0}));
}

TEST_F(TimersTest, TimersOfADestroyedWindowStop) {
  SetTimer(hwnd_, 1, 100, nullptr);
  DestroyWindow(hwnd_);
  host::RunFor(500);
  EXPECT_THAT(ticks_, IsEmpty());
}

TEST_F(TimersTest, ATimerProcedureGetsTheTickInsteadOfTheWindow) {
  // Static because a timer procedure cannot capture; cleared so that a repeated run in one process
  // starts empty.
  static std::vector<Tick> proc_ticks;
  proc_ticks.clear();
  SetTimer(hwnd_, 9, 100, [](HWND, UINT msg, UINT_PTR id, DWORD time) {
    if (msg == WM_TIMER) proc_ticks.emplace_back(time, id);
  });
  host::RunFor(250);
  EXPECT_THAT(proc_ticks, ElementsAre(Tick{100, 9}, Tick{200, 9}));
  EXPECT_THAT(ticks_, IsEmpty());
}

}  // namespace
