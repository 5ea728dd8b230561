// Driving the platform from outside: RunFor under both clocks and input from another thread.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/platform_fixture.h"

namespace {

using ::testing::ElementsAre;

// Lets time pass with RunFor and checks which messages reach recording windows, and at what
// moment. Under the virtual clock timers fire at exact times, so the tests compare exact values;
// under the real clock they check only lower bounds. Injected touches and keys are queued first
// and reach a window when the test runs the message loop, either through RunFor or through its own
// GetMessageW calls.
class HostRunForTest : public PlatformTest {
 protected:
  RecordingClass windows_{L"Recorder"};
};

TEST_F(HostRunForTest, RunForStopsAtItsEndOrAtTheQuitMessage) {
  std::vector<std::int64_t> ticks;
  windows_.SetHandler([&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_TIMER) return std::nullopt;
    ticks.push_back(host::NowMs());
    // The third tick comes at 300, so the quit message falls into the second RunFor and not the
    // first.
    if (ticks.size() == 3) PostQuitMessage(4);
    return 0;
  });
  const HWND hwnd = windows_.Create(L"W", {0, 0, 10, 10});
  SetTimer(hwnd, 1, 100, nullptr);
  EXPECT_TRUE(host::RunFor(250));
  // The clock goes on to the end asked for and does not stop at the last tick, which was at 200.
  EXPECT_EQ(host::NowMs(), 250);
  int code = -1;
  EXPECT_FALSE(host::RunFor(1000, nullptr, &code));
  EXPECT_EQ(code, 4);
  // The quit message ends the run where it is handled: the clock stays at 300 and does not go on
  // to 1250.
  EXPECT_EQ(host::NowMs(), 300);
  EXPECT_THAT(ticks, ElementsAre(100, 200, 300));
  // Idle: the clock runs to the end.
  KillTimer(hwnd, 1);
  EXPECT_TRUE(host::RunFor(1000));
  EXPECT_EQ(host::NowMs(), 1300);
}

TEST_F(HostRunForTest, ATouchReleaseGoesToTheWindowThatTookItsPress) {
  const HWND panel = windows_.Create(L"Panel", {0, 0, 800, 480}, WS_VISIBLE);
  const HWND behind = windows_.Create(L"Behind", {0, 0, 800, 480}, WS_VISIBLE);
  // Which window got which touch message, and the release's point.
  auto touches = [this](LPARAM* release_point) {
    std::vector<std::pair<HWND, UINT>> seen;
    for (const ReceivedMessage& m : windows_.Received()) {
      if (m.message != WM_LBUTTONDOWN && m.message != WM_LBUTTONUP) continue;
      seen.emplace_back(m.hwnd, m.message);
      if (m.message == WM_LBUTTONUP) *release_point = m.lparam;
    }
    return seen;
  };
  struct Case {
    const char* name;
    void (*meanwhile)(HWND panel);
    int release_x;  // in the panel's client coordinates then
  };
  const Case cases[] = {
      {"hidden", [](HWND w) { ShowWindow(w, SW_HIDE); }, 79},
      {"shrunk to a strip", [](HWND w) { SetWindowPos(w, HWND_TOPMOST, 240, 0, 320, 59, 0); },
       79 - 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the case before did: the panel is shown again, at full size and on top.
    SetWindowPos(panel, HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
    windows_.Clear();
    host::InjectTouch(79, 461, true);
    // RunFor(0) delivers what is waiting without letting time pass. The press has to arrive before
    // the panel changes, or the panel would not be the window that took it.
    host::RunFor(0);
    c.meanwhile(panel);
    host::InjectTouch(79, 461, false);
    host::RunFor(0);
    LPARAM release = 0;
    EXPECT_THAT(touches(&release), ElementsAre(std::pair(panel, UINT{WM_LBUTTONDOWN}),
                                               std::pair(panel, UINT{WM_LBUTTONUP})));
    // For the strip x is 79 - 240 = -161, which the low word holds as 65375. y stays 461 because
    // the strip still starts at the top, although it is only 59 pixels high.
    EXPECT_EQ(release, MAKELPARAM(static_cast<WORD>(c.release_x), 461));
  }
  // The next touch goes where it lands again: past the strip, to the window behind.
  windows_.Clear();
  host::InjectTouch(700, 300, true);
  host::InjectTouch(700, 300, false);
  host::RunFor(0);
  LPARAM release = 0;
  EXPECT_THAT(touches(&release), ElementsAre(std::pair(behind, UINT{WM_LBUTTONDOWN}),
                                             std::pair(behind, UINT{WM_LBUTTONUP})));
}

TEST(HostRealClockTest, RunForWaitsInRealTimeAndInputArrivesFromAnyThread) {
  // Uses no fixture, because the platform has to be created with the real clock.
  host::Options options = VirtualClockOptions();
  options.virtual_clock = false;
  host::Platform platform(options);
  RecordingClass windows(L"Recorder");
  const HWND hwnd = windows.Create(L"W", {0, 0, 800, 480}, WS_VISIBLE);
  SetForegroundWindow(hwnd);
  SetTimer(hwnd, 1, 10, nullptr);
  const std::int64_t start = host::NowMs();
  EXPECT_TRUE(host::RunFor(25));
  // There is no upper bound, since a busy machine may take longer than 25 ms. For the same reason
  // one timer message is enough below.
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
  // After the join, the input is already queued and its order is settled before this thread reads
  // it.
  driver.join();
  MSG msg;
  // One touch press gives one message and the key gives two, down and up. GetMessageW waits when
  // nothing is queued, so the count has to match.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    DispatchMessageW(&msg);
  }
  EXPECT_THAT(windows.Messages(false), ElementsAre(WM_LBUTTONDOWN, WM_KEYDOWN, WM_KEYUP));
}

}  // namespace
