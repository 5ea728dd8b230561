// Threads started through the platform: start, priority, handles, and their end when the
// platform shuts down.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/platform_fixture.h"

namespace {

// Checks threads made with CreateThread from the test thread, on a platform running the real clock
// or, in the last test, the virtual one. A loop thread creates its own window, hands the HWND back
// through a promise and dispatches messages until GetMessageW returns 0. Tests wait for that
// promise before they rely on the window or its timer. A window's handler runs on the thread that
// created it, so the two messages below make the loop thread report its own scheduling policy and
// priority.
constexpr UINT kAskPolicy = WM_USER + 1;
constexpr UINT kAskPriority = WM_USER + 2;

host::Options RealClockOptions() {
  host::Options options = VirtualClockOptions();
  options.virtual_clock = false;
  return options;
}

// A layer thread with a window and a message loop.
struct LoopThread {
  // Must be set before RunLoop starts; the shutdown test fills it in late because its recorder is
  // built after this struct.
  RecordingClass* windows;
  // Can be fulfilled once, so each LoopThread serves a single run of RunLoop.
  std::promise<HWND> created;
  std::atomic<bool> loop_returned{false};
};

DWORD RunLoop(LPVOID param) {
  auto* self = static_cast<LoopThread*>(param);
  self->created.set_value(self->windows->Create(L"Loop"));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  self->loop_returned = true;
  return 0;
}

TEST(ThreadsTest, SetThreadPriorityMapsRaisedPrioritiesToRealTimeWhereAllowed) {
  host::Platform platform(RealClockOptions());
  RecordingClass windows(L"Recorder");
  windows.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    int policy = 0;
    sched_param param{};
    // pthread_self() is the loop thread here, not the test thread waiting in SendMessageW.
    pthread_getschedparam(pthread_self(), &policy, &param);
    if (msg == kAskPolicy) return policy;
    if (msg == kAskPriority) return param.sched_priority;
    return std::nullopt;
  });
  LoopThread loop{&windows, {}, {}};
  const HANDLE thread = CreateThread(nullptr, 0, RunLoop, &loop, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  const HWND hwnd = loop.created.get_future().get();

  // Above the 1 to 99 that Linux gives SCHED_FIFO, so the first raise that succeeds passes; after
  // that each must be strictly lower.
  int previous_priority = 1000;
  for (const int priority :
       {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_ABOVE_NORMAL}) {
    // Asked again in each round, since an earlier raise may already have moved the thread to
    // SCHED_FIFO.
    const LRESULT policy_before = SendMessageW(hwnd, kAskPolicy, 0, 0);
    if (SetThreadPriority(thread, priority)) {
      EXPECT_EQ(SendMessageW(hwnd, kAskPolicy, 0, 0), SCHED_FIFO) << priority;
      const auto real_time = static_cast<int>(SendMessageW(hwnd, kAskPriority, 0, 0));
      EXPECT_LT(real_time, previous_priority) << "lower platform priority, lower real-time one";
      previous_priority = real_time;
    } else {
      // Refused (no right to real-time scheduling): nothing changed.
      EXPECT_EQ(SendMessageW(hwnd, kAskPolicy, 0, 0), policy_before) << priority;
    }
  }
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(SendMessageW(hwnd, kAskPolicy, 0, 0), SCHED_OTHER);
  EXPECT_FALSE(SetThreadPriority(thread, 7));
  EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_NORMAL));

  // Closing the handle leaves the thread running; the handle is then unknown.
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(CloseHandle(thread));
  EXPECT_EQ(SendMessageW(hwnd, kAskPolicy, 0, 0), SCHED_OTHER);
}

TEST(ThreadsTest, ShutdownEndsThreadsBlockedInGetMessageSleepAndSend) {
  // Declared outside the platform's block, like loop, because the threads use both until the
  // platform has joined them.
  struct Blocked {
    HWND never_pumped = nullptr;
    // Raised just before each blocking call; slept and sent are set only if that call returns.
    std::atomic<int> started{0};
    std::atomic<bool> slept{false};
    std::atomic<bool> sent{false};
  } blocked;
  LoopThread loop{nullptr, {}, {}};
  {
    host::Platform platform(RealClockOptions());
    RecordingClass recorder(L"Recorder");
    loop.windows = &recorder;
    // A window of the test thread, which never takes its messages.
    blocked.never_pumped = recorder.Create(L"Test thread");
    DWORD id = 0;
    ASSERT_NE(CreateThread(nullptr, 0, RunLoop, &loop, 0, &id), nullptr);
    EXPECT_NE(id, 0u);
    loop.created.get_future().wait();
    // A lambda without captures converts to the plain function pointer CreateThread takes, so its
    // state travels through param.
    CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
          auto* self = static_cast<Blocked*>(param);
          ++self->started;
          Sleep(3600 * 1000);
          self->slept = true;
          return 0;
        },
        &blocked, 0, nullptr);
    CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
          auto* self = static_cast<Blocked*>(param);
          ++self->started;
          SendMessageW(self->never_pumped, WM_USER, 0, 0);
          self->sent = true;
          return 0;
        },
        &blocked, 0, nullptr);
    // A count of 2 means both threads have reached the line before their blocking call. The
    // deadline keeps a thread that never starts from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (blocked.started < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }                                 // ~Platform ends and joins all three
  EXPECT_TRUE(loop.loop_returned);  // GetMessageW returned 0
  EXPECT_FALSE(blocked.slept);      // the others ended inside the call
  EXPECT_FALSE(blocked.sent);
}

TEST(ThreadsTest, AdvancingTheVirtualClockWakesAThreadWaitingForItsTimer) {
  host::Platform platform(VirtualClockOptions());
  RecordingClass windows(L"Recorder");
  std::promise<std::int64_t> ticked;
  windows.SetHandler([&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_TIMER) {
      // One tick only: setting the promise a second time would throw.
      KillTimer(hwnd, 1);
      ticked.set_value(host::NowMs());
    }
    if (msg == WM_CREATE) SetTimer(hwnd, 1, 100, nullptr);
    return std::nullopt;
  });
  LoopThread loop{&windows, {}, {}};
  CloseHandle(CreateThread(nullptr, 0, RunLoop, &loop, 0, nullptr));
  // The timer is armed in WM_CREATE, before Create returns and the promise is set, so it counts
  // from time 0.
  loop.created.get_future().wait();
  // Leaves the timer 1 ms short; the next step makes it due. A tick that came too early would
  // report 99 instead of 100.
  host::AdvanceClock(99);
  host::AdvanceClock(1);
  auto tick = ticked.get_future();
  // The woken thread needs real time to run, so this waits on the real clock. The assertion also
  // keeps get() from blocking forever.
  ASSERT_EQ(tick.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(tick.get(), 100);
}

}  // namespace
