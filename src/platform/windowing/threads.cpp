// Threads started by the app, their priorities and their end at shutdown; Sleep.

#include <pthread.h>
#include <sched.h>

#include "platform/devices/device_system.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/system/single_instance.h"
#include "platform/windowing/clock.h"
#include "platform/windowing/window_surface.h"
#include "platform/windowing/window_system.h"

namespace {

WindowSystem& Windows() { return *Sys().windows; }

thread_local DWORD g_last_error = 0;  // per thread, as the platform keeps it

// Real-time priorities for the three raised platform priorities, highest first.
constexpr int kRealTimePriority[] = {30, 20, 10};

void RunLayerThread(LPTHREAD_START_ROUTINE start, LPVOID param) {
  WindowSystem& ws = Windows();
  ThreadQueue* queue = ws.CurrentQueue();
  try {
    start(param);
  } catch (const ThreadExit&) {
    // The platform is shutting down; the app's code has been unwound.
  }
  ws.EndThread(queue);
}

}  // namespace

void WindowSystem::EndThread(ThreadQueue* queue) {
  std::vector<std::uint64_t> owned;
  {
    std::lock_guard lock(mutex);
    queue->ended = true;
    // Whoever still waits on this thread gets 0, also a sender whose message this thread
    // was handling when it was unwound.
    while (!queue->incoming.empty()) queue->incoming.PopFront()->state = SentMessage::State::kDone;
    WakeAllLocked();
    for (const auto& [id, window] : windows) {
      if (window->owner == queue) owned.push_back(id);
    }
  }
  // Its windows go with it, without messages: there is no thread left to take them.
  for (const std::uint64_t id : owned) RemoveWindow(id);
}

void WindowSystem::Shutdown() {
  std::vector<std::unique_ptr<LayerThread>> to_join;
  {
    std::lock_guard lock(mutex);
    shutting_down = true;
    WakeAllLocked();
    to_join = std::move(threads);
    thread_handles.clear();
  }
  for (const auto& thread : to_join) {
    if (thread->thread.joinable()) thread->thread.join();
  }
  rendezvous.reset();
}

DWORD GetLastError() { return g_last_error; }

void SetLastError(DWORD error) { g_last_error = error; }

HANDLE CreateThread(SECURITY_ATTRIBUTES*, DWORD, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD,
                    DWORD* thread_id) {
  if (start == nullptr || CallFails("CreateThread")) return nullptr;
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  if (ws.shutting_down) return nullptr;
  auto thread = std::make_unique<LayerThread>();
  thread->id = ws.next_thread_id++;
  // The new thread first waits for `mutex` (in CurrentQueue), so its queue is registered
  // as the layer's before it can run any app code.
  thread->thread = std::thread(RunLayerThread, start, param);
  auto queue = std::make_unique<ThreadQueue>();
  queue->thread = thread->thread.get_id();
  queue->started_by_layer = true;
  // A thread that ended may have had the same id; its queue is still pointed at.
  if (auto old = ws.queues.extract(queue->thread))
    ws.ended_queues.push_back(std::move(old.mapped()));
  ws.queues[queue->thread] = std::move(queue);
  if (thread_id != nullptr) *thread_id = thread->id;
  // The record's address is the handle: unique while the platform lives.
  auto handle = static_cast<HANDLE>(thread.get());
  ws.thread_handles[handle] = thread.get();
  ws.threads.push_back(std::move(thread));
  return handle;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  pthread_t native;
  {
    WindowSystem& ws = Windows();
    std::lock_guard lock(ws.mutex);
    const auto it = ws.thread_handles.find(handle);
    if (it == ws.thread_handles.end()) return FALSE;
    native = it->second->thread.native_handle();
  }
  sched_param param{};
  int policy = SCHED_OTHER;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL && priority <= THREAD_PRIORITY_ABOVE_NORMAL) {
    policy = SCHED_FIFO;
    param.sched_priority = kRealTimePriority[priority];
  } else if (priority != THREAD_PRIORITY_NORMAL) {
    return FALSE;
  }
  // Refused (EPERM) without the right to real-time scheduling: the caller falls back.
  return pthread_setschedparam(native, policy, &param) == 0 ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE handle) {
  {
    WindowSystem& ws = Windows();
    std::lock_guard lock(ws.mutex);
    // The thread runs on; only the handle goes.
    if (ws.thread_handles.erase(handle) > 0) return TRUE;
  }
  return CloseDeviceHandle(handle) ? TRUE : FALSE;
}

void Sleep(DWORD ms) {
  WindowSystem& ws = Windows();
  std::unique_lock lock(ws.mutex);
  ThreadQueue* queue = ws.CurrentQueueLocked();
  ws.ExitIfShuttingDownLocked(queue);
  if (ws.clock.is_virtual()) {
    // The sleeper is the test's own thread: time just moves on.
    lock.unlock();
    ws.clock.Advance(ms);
    return;
  }
  const auto until = ws.clock.RealTimePoint(ws.clock.NowMs() + ms);
  while (!ws.shutting_down && std::chrono::steady_clock::now() < until) {
    queue->wake.wait_until(lock, until);
  }
  ws.ExitIfShuttingDownLocked(queue);
}
