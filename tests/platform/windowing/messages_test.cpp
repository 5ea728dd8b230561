// Message retrieval order, dispatch, key translation, accelerators and cross-thread sends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/system.h"
#include "platform/windowing/accelerator_table.h"
#include "platform/windowing/window_system.h"
#include "support/platform_fixture.h"

namespace {

using ::testing::ElementsAre;

// Both lie above WM_USER, the range Win32 leaves to private window messages, so neither can be
// mistaken for a system message in the recorded lists.
constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPong = WM_USER + 2;

// The recorder is shared by the windows a test creates through it, so one list shows the order of
// messages across windows.
class MessagesTest : public PlatformTest {
 protected:
  RecordingClass windows_{L"Recorder"};
};

// Waits (bounded) until another thread's message sits in the queue of `thread`.
bool WaitForIncomingSend(std::thread::id thread) {
  WindowSystem& ws = *Sys().windows;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      // Held for one look only and released before the yield, so that other threads can take the
      // mutex between two looks.
      std::lock_guard lock(ws.mutex);
      // The thread may have no queue yet; find() treats that as nothing waiting and adds no entry.
      const auto it = ws.queues.find(thread);
      if (it != ws.queues.end() && !it->second->incoming.empty()) return true;
    }
    std::this_thread::yield();
  }
  return false;
}

// Everything is made pending before the first GetMessageW, and the quit is posted ahead of the
// message and the send, so the order taken comes from the kind of message and not from when it was
// queued.
TEST_F(MessagesTest, GetMessageTakesSentThenPostedThenPaintThenTimersThenQuit) {
  const HWND hwnd = windows_.Create(L"W", {0, 0, 10, 10}, WS_VISIBLE);
  SetTimer(hwnd, 1, 100, nullptr);
  PostQuitMessage(3);
  // The timer's full period of 100 ms, so it is due before retrieval starts.
  host::AdvanceClock(100);
  PostMessageW(hwnd, kPing, 1, 2);
  // A send to another thread's window returns only once that thread has handled it, so it needs a
  // thread of its own; it is answered by the loop below.
  std::thread sender([hwnd] { EXPECT_EQ(SendMessageW(hwnd, kPong, 0, 0), 0); });
  ASSERT_TRUE(WaitForIncomingSend(std::this_thread::get_id()));
  // Drops what creating the window recorded, so that the list checked at the end begins with the
  // send.
  windows_.Clear();

  std::vector<UINT> taken;
  MSG msg{};
  // GetMessageW returns 0 for WM_QUIT, which ends the loop but still fills msg; the exit code 3 is
  // read from it afterwards.
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    taken.push_back(msg.message);
    DispatchMessageW(&msg);
  }
  sender.join();
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  // The sent message was handled inside GetMessageW, never returned.
  EXPECT_THAT(taken, ElementsAre(kPing, WM_PAINT, WM_TIMER));
  EXPECT_THAT(windows_.Messages(), ElementsAre(kPong, kPing, WM_PAINT, WM_TIMER));
}

TEST_F(MessagesTest, SendToTheSameThreadCallsTheProcedureAtOnceWithItsResult) {
  const HWND hwnd = windows_.Create(L"W");
  // A value returned here becomes the result of the send, 21 * 2 = 42 for kPing; nullopt leaves
  // the message to the recorder's own handling.
  windows_.SetHandler([](HWND, UINT msg, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    if (msg == kPing) return static_cast<LRESULT>(wparam * 2);
    return std::nullopt;
  });
  EXPECT_EQ(SendMessageW(hwnd, kPing, 21, 0), 42);
  EXPECT_THAT(windows_.Messages(), ElementsAre(WM_CREATE, kPing));
}

TEST_F(MessagesTest, TranslateMessagePutsTheCharacterBeforeTheKeyRelease) {
  const HWND hwnd = windows_.Create(L"W", {0, 0, 10, 10});
  SetForegroundWindow(hwnd);
  // All the keys are injected before the loop runs, yet each character must come out between its
  // own press and release. Without Shift, 'B' gives 'b' while the key messages keep the virtual
  // key 'B'.
  host::InjectKey('B', false);
  host::InjectKey('7', false);
  host::InjectKey(VK_CONTROL, false);  // gives no character
  host::RunFor(0);
  const auto received = windows_.Received();
  std::vector<std::pair<UINT, WPARAM>> keys;
  for (const ReceivedMessage& m : received) {
    if (m.message != WM_CREATE) keys.emplace_back(m.message, m.wparam);
  }
  EXPECT_THAT(keys,
              ElementsAre(std::pair{WM_KEYDOWN, WPARAM{'B'}}, std::pair{WM_CHAR, WPARAM{'b'}},
                          std::pair{WM_KEYUP, WPARAM{'B'}}, std::pair{WM_KEYDOWN, WPARAM{'7'}},
                          std::pair{WM_CHAR, WPARAM{'7'}}, std::pair{WM_KEYUP, WPARAM{'7'}},
                          std::pair{WM_KEYDOWN, WPARAM{VK_CONTROL}},
                          std::pair{WM_KEYUP, WPARAM{VK_CONTROL}}));
}

TEST_F(MessagesTest, CtrlAcceleratorsBecomeCommandsAndProduceNoCharacters) {
  const AcceleratorTable table{
      {ACCEL{FVIRTKEY | FCONTROL, 'A', 40002}, ACCEL{FVIRTKEY | FCONTROL, 'Q', 1}}};
  // The handle is the table's address in disguise, so the table has to outlive the RunFor that
  // uses it.
  const auto accelerators = reinterpret_cast<HACCEL>(const_cast<AcceleratorTable*>(&table));
  const HWND hwnd = windows_.Create(L"W", {0, 0, 10, 10});
  SetForegroundWindow(hwnd);
  windows_.Clear();
  // The press turns into WM_COMMAND with the entry's id, and no WM_KEYDOWN or WM_CHAR is seen; the
  // release still arrives as an ordinary WM_KEYUP.
  host::InjectKey('A', true);
  host::InjectKey('Q', true);
  host::InjectKey('A', false);  // without Ctrl: an ordinary key
  host::RunFor(0, accelerators);
  std::vector<std::pair<UINT, WORD>> seen;
  // For WM_COMMAND the id is in the low word only; Win32 uses the high word to tell where the
  // command came from.
  for (const ReceivedMessage& m : windows_.Received())
    seen.emplace_back(m.message, LOWORD(m.wparam));
  EXPECT_THAT(seen, ElementsAre(std::pair{WM_COMMAND, WORD{40002}}, std::pair{WM_KEYUP, WORD{'A'}},
                                std::pair{WM_COMMAND, WORD{1}}, std::pair{WM_KEYUP, WORD{'Q'}},
                                std::pair{WM_KEYDOWN, WORD{'A'}}, std::pair{WM_CHAR, WORD{'a'}},
                                std::pair{WM_KEYUP, WORD{'A'}}));
}

TEST_F(MessagesTest, KeysGoToTheForegroundWindowOnly) {
  const HWND back = windows_.Create(L"Back", {0, 0, 10, 10}, WS_VISIBLE);
  const HWND front = windows_.Create(L"Front", {0, 0, 10, 10}, WS_VISIBLE);
  host::InjectKey('X', false);  // no foreground window: dropped
  SetForegroundWindow(back);
  host::InjectKey('Y', false);
  host::RunFor(0);
  std::vector<std::pair<HWND, UINT>> keys;
  for (const ReceivedMessage& m : windows_.Received()) {
    // WM_KEYDOWN, WM_KEYUP and WM_CHAR are 0x100, 0x101 and 0x102, so this range keeps exactly
    // these three.
    if (m.message >= WM_KEYDOWN && m.message <= WM_CHAR) keys.emplace_back(m.hwnd, m.message);
  }
  EXPECT_NE(back, front);
  EXPECT_THAT(keys, ElementsAre(std::pair{back, WM_KEYDOWN}, std::pair{back, WM_CHAR},
                                std::pair{back, WM_KEYUP}));
}

TEST_F(MessagesTest, PostedMessagesKeepTheirOrderAndThreadMessagesHaveNoWindow) {
  const HWND hwnd = windows_.Create(L"W");
  PostMessageW(hwnd, kPing, 1, 0);
  PostMessageW(nullptr, kPong, 0, 0);
  PostMessageW(hwnd, kPing, 2, 0);
  MSG msg{};
  std::vector<std::pair<HWND, WPARAM>> taken;
  // Counted, because no WM_QUIT is posted that would end an open loop.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    taken.emplace_back(msg.hwnd, msg.wParam);
  }
  EXPECT_THAT(taken, ElementsAre(std::pair{hwnd, WPARAM{1}}, std::pair{HWND{}, WPARAM{0}},
                                 std::pair{hwnd, WPARAM{2}}));
}

// A procedure observer that appends window, message and first parameter to its context.
void Observe(void* context, HWND hwnd, UINT msg, WPARAM wparam) {
  // The cast is unchecked: the context given with this observer must be a vector of exactly this
  // tuple type.
  static_cast<std::vector<std::tuple<HWND, UINT, WPARAM>>*>(context)->emplace_back(hwnd, msg,
                                                                                   wparam);
}

TEST_F(MessagesTest, ProcedureObserverSeesSentAndDispatchedMessagesInTheProceduresOrder) {
  std::vector<std::tuple<HWND, UINT, WPARAM>> seen;
  // Set before the window exists, so that WM_CREATE is observed too.
  host::SetProcedureObserver(Observe, &seen);
  const HWND hwnd = windows_.Create(L"W");
  PostMessageW(hwnd, kPing, 1, 0);
  // Runs the procedure at once, ahead of the kPing still waiting in the queue, hence 2 before 1 in
  // the observed list.
  SendMessageW(hwnd, kPong, 2, 0);
  MSG msg{};
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  DispatchMessageW(&msg);
  // Once the observer is removed it sees nothing more.
  host::SetProcedureObserver(nullptr, nullptr);
  SendMessageW(hwnd, kPong, 3, 0);
  EXPECT_THAT(
      seen, ElementsAre(std::tuple{hwnd, WM_CREATE, WPARAM{0}}, std::tuple{hwnd, kPong, WPARAM{2}},
                        std::tuple{hwnd, kPing, WPARAM{1}}));
  EXPECT_THAT(windows_.Messages(), ElementsAre(WM_CREATE, kPong, kPing, kPong));
}

TEST_F(MessagesTest, ProcedureReturnObserverSeesEachHandlerEndNestedSendsFirst) {
  std::vector<std::tuple<HWND, UINT, WPARAM>> ended;
  const HWND hwnd = windows_.Create(L"W");
  windows_.SetHandler([&](HWND window, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The nested send finishes inside the handling of kPing, so the end of kPong is reported
    // first.
    if (msg == kPing) SendMessageW(window, kPong, 2, 0);
    return std::nullopt;
  });
  // Set after creation, which keeps WM_CREATE out of the list.
  host::SetProcedureReturnObserver(Observe, &ended);
  SendMessageW(hwnd, kPing, 1, 0);
  host::SetProcedureReturnObserver(nullptr, nullptr);
  SendMessageW(hwnd, kPong, 3, 0);
  EXPECT_THAT(ended,
              ElementsAre(std::tuple{hwnd, kPong, WPARAM{2}}, std::tuple{hwnd, kPing, WPARAM{1}}));
}

TEST_F(MessagesTest, MessagesToOtherProgramsWindowsAreIgnored) {
  const HWND navigation =
      host::CreateForeignWindow(L"NaviClass", L"Atlan", {0, 0, 800, 480}, RGB(0, 0, 255));
  // Nobody handles the message, so the send gives 0, while the post below still reports success.
  EXPECT_EQ(SendMessageW(navigation, kPing, 0, 0), 0);
  EXPECT_TRUE(PostMessageW(navigation, kPing, 0, 0));
  EXPECT_TRUE(host::RunFor(100));
}

// A thread with a window and a message loop, for cross-thread tests.
struct WorkerWindow {
  RecordingClass* windows;
  std::promise<HWND> created;
};

DWORD WorkerLoop(LPVOID param) {
  auto* worker = static_cast<WorkerWindow*>(param);
  // A window belongs to the thread that creates it, so it is created here and not by the test; the
  // promise then hands its handle over.
  worker->created.set_value(worker->windows->Create(L"Worker"));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  return 0;
}

// Has its own platform, on the real clock. The platform is declared before the recorder, so it is
// built first and destroyed last.
class CrossThreadTest : public ::testing::Test {
 protected:
  host::Platform platform_{[] {
    host::Options options = VirtualClockOptions();
    options.virtual_clock = false;
    return options;
  }()};
  RecordingClass windows_{L"Recorder"};
};

TEST_F(CrossThreadTest, SendAcrossThreadsReturnsTheResultAndSurvivesNestedAndMutualSends) {
  const HWND mine = windows_.Create(L"Mine");
  WorkerWindow worker{&windows_, {}};
  const HANDLE thread = CreateThread(nullptr, 0, WorkerLoop, &worker, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  CloseHandle(thread);  // the thread runs on
  const HWND theirs = worker.created.get_future().get();

  std::barrier start(2);
  // Set once both windows exist, because the handler compares against and sends to their handles.
  // It serves both threads, so the window tells which side is running.
  windows_.SetHandler([&](HWND hwnd, UINT msg, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    if (msg == kPing && hwnd == theirs) {
      // Handling a send from the test thread, send back to it while it waits.
      return SendMessageW(mine, kPong, wparam, 0) + 1;
    }
    if (msg == kPong) return static_cast<LRESULT>(wparam * 10);
    if (msg == WM_USER + 10 && hwnd == theirs) {
      // Both threads send to each other at the same moment.
      start.arrive_and_wait();
      return SendMessageW(mine, kPong, 5, 0);
    }
    return std::nullopt;
  });

  // The worker sends 4 back while this thread waits, which gives 4 * 10 = 40, and adds 1.
  EXPECT_EQ(SendMessageW(theirs, kPing, 4, 0), 41);

  // Posted, not sent: the worker stops at the barrier while handling it, and a send would keep
  // this thread from ever arriving there.
  const LRESULT posted = PostMessageW(theirs, WM_USER + 10, 0, 0);
  ASSERT_TRUE(posted);
  start.arrive_and_wait();
  // Crosses with the worker's own send of 5. Each thread has to handle the other's message while
  // it waits for its result, or both would wait for ever.
  EXPECT_EQ(SendMessageW(theirs, kPong, 3, 0), 30);
}

TEST_F(CrossThreadTest, SendToAThreadThatEndedReturnsZero) {
  struct Ending {
    RecordingClass* windows;
    std::promise<HWND> created;
  } ending{&windows_, {}};
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID param) -> DWORD {
        auto* self = static_cast<Ending*>(param);
        // The thread ends right after this without a message loop, so nothing ever retrieves
        // messages for its window.
        self->created.set_value(self->windows->Create(L"Short-lived"));
        return 0;
      },
      &ending, 0, nullptr);
  const HWND hwnd = ending.created.get_future().get();
  CloseHandle(thread);
  // Until the thread has gone the send may be waiting; it ends with 0 either way.
  EXPECT_EQ(SendMessageW(hwnd, kPing, 0, 0), 0);
}

}  // namespace
