#pragma once
// The state of windows, message queues, timers, threads and the screen, shared by the files
// that implement them. One mutex guards it all; the window surfaces are guarded by
// ScreenMutex as well, which is always taken first when both are needed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/surface.h"
#include "platform/win_types.h"
#include "platform/windowing/desktop.h"

class Clock;
class InstanceRendezvous;

// Ends a thread started by CreateThread when the platform shuts down: thrown from the
// blocking call the thread is in and caught by the thread's entry, so the app code it
// unwinds through needs nothing special.
struct ThreadExit {};

// A private bit in the second parameter of WM_KEYDOWN and WM_KEYUP: Ctrl was held when the
// key was pressed. Accelerator translation reads it (there is no global keyboard state).
inline constexpr LPARAM kCtrlHeldBit = LPARAM{1} << 25;

inline constexpr UINT kMinimumTimerMs = 10;

struct ThreadQueue;

struct Timer {
  std::uint64_t window = 0;  // the window's id
  UINT_PTR id = 0;
  std::int64_t interval_ms = 0;
  std::int64_t due_ms = 0;
  TIMERPROC proc = nullptr;
  // KillTimer only deactivates: the app kills and re-arms its timers at every tick, and
  // keeping the entry means a re-arm allocates nothing.
  bool active = false;
};

// The timers of one thread's windows in the order they fall due (the earliest first; equal
// times by window, then timer id), killed ones last: the next one is found without looking
// at any other window or thread.
class TimerQueue {
 public:
  // Arms the window's timer `id` (the same id replaces the running one).
  void Set(std::uint64_t window, UINT_PTR id, std::int64_t interval_ms, std::int64_t due_ms,
           TIMERPROC proc);
  // False when the timer is not running.
  bool Kill(std::uint64_t window, UINT_PTR id);
  void RemoveWindow(std::uint64_t window);
  // The running timer that falls due first, or null.
  const Timer* Next() const;
  // Counts the next timer's following interval from `now_ms`.
  void RearmNext(std::int64_t now_ms);

 private:
  Timer* Find(std::uint64_t window, UINT_PTR id);
  // Moves the timer at `index` to its place in the order.
  void Place(std::size_t index);

  std::vector<Timer> timers_;
};

struct Window {
  std::uint64_t id = 0;
  std::wstring class_name;
  std::wstring title;
  WNDPROC proc = nullptr;
  // The thread whose queue gets the window's messages; null for windows of other programs,
  // whose messages are ignored.
  ThreadQueue* owner = nullptr;
  // A window of another process, found through its class's rendezvous or on the desktop.
  // Not on the screen.
  bool remote = false;
  NativeWindowId native = 0;  // the desktop's window, for one found on the desktop
  bool visible = false;
  bool topmost = false;
  bool invalid = false;  // needs WM_PAINT
  RECT rect{};           // screen coordinates
  LONG_PTR user_data = 0;
  Surface surface;  // also guarded by ScreenMutex
};

// A message sent from one thread to a window of another, waiting for its result. The record
// lives on the sender's stack (so a send allocates nothing): the sender leaves only once the
// receiver is done with it, or withdraws it while it is still queued.
struct SentMessage {
  enum class State { kQueued, kHandling, kDone };
  MSG msg{};
  LRESULT result = 0;
  State state = State::kQueued;
  ThreadQueue* sender = nullptr;
  SentMessage* next = nullptr;  // the next one in the receiver's queue
};

// The messages sent to a thread, oldest first, linked through the records themselves.
class SentQueue {
 public:
  bool empty() const { return head_ == nullptr; }
  void PushBack(SentMessage* sent);
  SentMessage* PopFront();
  void Remove(SentMessage* sent);  // if it is queued here

 private:
  SentMessage* head_ = nullptr;
  SentMessage* tail_ = nullptr;
};

struct ThreadQueue {
  std::thread::id thread;
  bool started_by_layer = false;  // by CreateThread: ended at shutdown
  bool ended = false;
  std::deque<MSG> posted;
  SentQueue incoming;  // sent to this thread, not yet handled
  TimerQueue timers;   // of this thread's windows
  bool quit = false;
  int quit_code = 0;
  std::condition_variable wake;  // anything above changed, or time moved on
};

struct LayerThread {
  std::thread thread;
  DWORD id = 0;
};

struct WindowClass {
  ATOM atom = 0;
  WNDPROC proc = nullptr;
};

// What GetMessageW found.
enum class Taken { kMessage, kQuit, kNothing };

struct WindowSystem {
  WindowSystem(Clock& clock, const std::string& instance_namespace,
               const std::string& instance_directory);
  ~WindowSystem();
  // Ends every thread the layer started; called before the rest of the platform goes.
  void Shutdown();

  // --- windows.cpp ---
  static HWND HandleOf(std::uint64_t id) { return reinterpret_cast<HWND>(id << 1); }
  Window* FindLocked(HWND hwnd);
  // The window's place in the z-order, 0 on top. Only the window moved by RaiseLocked
  // changes its place relative to the others, so comparing it tells a z-order change.
  std::size_t ZIndexLocked(const Window* window) const;
  // Puts the window on top of its band (topmost windows above all others).
  void RaiseLocked(Window* window);
  // Shows or hides; a window that appears needs painting, one that hides passes the
  // foreground on. True when the visibility changed.
  bool SetVisibleLocked(Window* window, bool visible);
  Window* AddWindowLocked(std::unique_ptr<Window> window);
  // Removes the window: call without `mutex` held (it takes ScreenMutex first).
  void RemoveWindow(std::uint64_t id);
  // The handle of a desktop window of another program; the same handle every time.
  HWND HandleOfNativeLocked(NativeWindowId native);
  // Drops the table's entry for a desktop window that went away (0: for every one).
  void ForgetNativeWindows(NativeWindowId native);
  // The topmost visible window of this process, or null.
  Window* TopOwnWindowLocked();
  std::shared_ptr<Desktop> CurrentDesktop();

  // --- messages.cpp ---
  // The calling thread's queue, made on first use.
  ThreadQueue* CurrentQueueLocked();
  ThreadQueue* CurrentQueue();
  void WakeLocked(ThreadQueue* queue);
  void WakeAllLocked();
  // Takes the next message of `queue` in GetMessageW's order without waiting. Sent
  // messages are handled on the way (`lock` is released around their procedures).
  Taken TakeLocked(std::unique_lock<std::mutex>& lock, ThreadQueue* queue, MSG* msg);
  // Handles one incoming sent message; `lock` is released around the procedure.
  void HandleSentLocked(std::unique_lock<std::mutex>& lock, ThreadQueue* queue);
  // Waits until `queue` may have something new or its next timer is due.
  void WaitLocked(std::unique_lock<std::mutex>& lock, ThreadQueue* queue);
  // Leaves a layer thread when the platform is shutting down.
  void ExitIfShuttingDownLocked(const ThreadQueue* queue) const;
  // Calls the window's procedure on this thread (no lock held); 0 for an unknown window.
  LRESULT CallProcedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  bool PostLocked(Window* window, UINT msg, WPARAM wparam, LPARAM lparam);

  // --- timers.cpp ---
  // The earliest due time of the timers of `queue`'s windows.
  std::optional<std::int64_t> NextDueLocked(const ThreadQueue* queue);
  // A due timer of `queue` as WM_TIMER (the earliest due first); re-arms it.
  bool TakeDueTimerLocked(ThreadQueue* queue, MSG* msg);

  // --- threads.cpp ---
  // Marks the calling layer thread ended: its pending senders get 0, its windows go.
  void EndThread(ThreadQueue* queue);

  // --- window_surfaces.cpp ---
  // Adds `area` (screen coordinates) to the screen's damage and calls the screen-changed
  // callback; call without `mutex` held.
  void ScreenChanged(const RECT& area);
  // The screen rectangle through which `area` (window coordinates) of `window` shows: empty
  // when the window is hidden or one visible window above it covers all of it.
  RECT ShownAreaLocked(const Window& window, const RECT& area) const;

  Clock& clock;

  // Guards every window's surface; taken before `mutex` when both are needed.
  std::mutex screen_mutex;
  std::mutex mutex;
  bool shutting_down = false;
  // Set by host::RequestQuit: app windows created from then on are asked to close as well.
  bool quit_requested = false;
  std::map<std::wstring, WindowClass> classes;
  ATOM next_atom = 0xC000;
  std::map<std::uint64_t, std::unique_ptr<Window>> windows;
  std::uint64_t next_window_id = 0x100;
  std::vector<Window*> z_order;      // top first; topmost windows before all others
  std::uint64_t foreground = 0;      // window id, 0 for none
  std::uint64_t touch_window = 0;    // the window that took the press of the touch under way
  std::shared_ptr<Desktop> desktop;  // null without a window manager
  std::map<std::thread::id, std::unique_ptr<ThreadQueue>> queues;
  std::vector<std::unique_ptr<ThreadQueue>> ended_queues;  // kept: senders may still point here
  std::vector<std::unique_ptr<LayerThread>> threads;
  std::map<HANDLE, LayerThread*> thread_handles;  // open CreateThread handles
  DWORD next_thread_id = 1;
  host::ProcedureObserver procedure_observer = nullptr;
  void* procedure_observer_context = nullptr;
  host::ProcedureObserver procedure_return_observer = nullptr;
  void* procedure_return_observer_context = nullptr;
  host::TimerObserver timer_observer = nullptr;
  void* timer_observer_context = nullptr;

  // The screen area whose pixels may have changed since the screen driver last composed it.
  RECT screen_damage{};

  std::mutex callback_mutex;
  std::function<void()> screen_changed;

  std::unique_ptr<InstanceRendezvous> rendezvous;
};
