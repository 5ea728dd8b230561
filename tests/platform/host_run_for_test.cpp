// Driving the platform from outside: RunFor under both clocks and input from another thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/platform_fixture.h"

namespace {

using ::testing::ElementsAre;

class HostRunForTest : public PlatformTest {
 protected:
  RecordingClass windows_{L"Recorder"};
};

TEST_F(HostRunForTest, RunForStopsAtItsEndOrAtTheQuitMessage) {
  std::vector<std::int64_t> ticks;
  windows_.SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_TIMER) return std::nullopt;
    ticks.push_back(host::NowMs());
    if (ticks.size() == 3) PostQuitMessage(4);
    return 0;
  });
  const HWND hwnd = windows_.Create(L"W", {0, 0, 10, 10});
  SetTimer(hwnd, 1, 100, nullptr);
  EXPECT_TRUE(host::RunFor(250));
  EXPECT_EQ(host::NowMs(), 250);
  int code = -1;
  EXPECT_FALSE(host::RunFor(1000, nullptr, &code));
  EXPECT_EQ(code, 4);
  EXPECT_EQ(host::NowMs(), 300);
  EXPECT_THAT(ticks, ElementsAre(100, 200, 300));
  // Idle: the clock runs to the end.
  KillTimer(hwnd, 1);
  EXPECT_TRUE(host::RunFor(1000));
  EXPECT_EQ(host::NowMs(), 1300);
}

TEST(HostRealClockTest, RunForWaitsInRealTimeAndInputArrivesFromAnyThread) {
  host::Options options = VirtualClockOptions();
  options.virtual_clock = false;
  host::Platform platform(options);
  RecordingClass windows(L"Recorder");
  const HWND hwnd = windows.Create(L"W", {0, 0, 800, 480}, WS_VISIBLE);
  SetForegroundWindow(hwnd);
  SetTimer(hwnd, 1, 10, nullptr);
  const std::int64_t start = host::NowMs();
  EXPECT_TRUE(host::RunFor(25));
  EXPECT_GE(host::NowMs() - start, 25);
  KillTimer(hwnd, 1);
  const std::vector<UINT> during = windows.Messages(false);
  EXPECT_GE(std::count(during.begin(), during.end(), WM_TIMER), 1);
  windows.Clear();

  // As the screen driver's thread does.
  std::thread driver([] {
    host::InjectTouch(5, 6, true);
    host::InjectKey('K', false);
  });
  driver.join();
  MSG msg;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    DispatchMessageW(&msg);
  }
  EXPECT_THAT(windows.Messages(false), ElementsAre(WM_LBUTTONDOWN, WM_KEYDOWN, WM_KEYUP));
}

}  // namespace
