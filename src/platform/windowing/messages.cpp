// Per-thread message queues: posting, sending (also across threads), retrieval in the
// platform's order, dispatch, key translation and accelerators.

#include <algorithm>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windowing/accelerator_table.h"
#include "platform/windowing/clock.h"
#include "platform/windowing/window_system.h"

namespace {

WindowSystem& Windows() { return *Sys().windows; }

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return MSG{hwnd, message, wparam, lparam, GetTickCount(), POINT{0, 0}};
}

// The character a key gives, or 0 for keys that give none. Letters are lower case (there is
// no Shift); with Ctrl they give the control characters.
WPARAM CharacterOf(WPARAM key, bool ctrl) {
  if (key >= 'A' && key <= 'Z') return ctrl ? key - 'A' + 1 : key - 'A' + 'a';
  if ((key >= '0' && key <= '9') || key == ' ') return ctrl ? 0 : key;
  return 0;
}

}  // namespace

ThreadQueue* WindowSystem::CurrentQueueLocked() {
  const std::thread::id self = std::this_thread::get_id();
  auto it = queues.find(self);
  if (it != queues.end() && it->second->ended) {
    // A new thread that got the id of one that ended.
    ended_queues.push_back(std::move(it->second));
    queues.erase(it);
    it = queues.end();
  }
  if (it == queues.end()) {
    auto queue = std::make_unique<ThreadQueue>();
    queue->thread = self;
    it = queues.emplace(self, std::move(queue)).first;
  }
  return it->second.get();
}

ThreadQueue* WindowSystem::CurrentQueue() {
  std::lock_guard lock(mutex);
  return CurrentQueueLocked();
}

void WindowSystem::WakeLocked(ThreadQueue* queue) { queue->wake.notify_all(); }

void WindowSystem::WakeAllLocked() {
  for (auto& [id, queue] : queues) queue->wake.notify_all();
}

void WindowSystem::ExitIfShuttingDownLocked(const ThreadQueue* queue) const {
  if (shutting_down && queue->started_by_layer) throw ThreadExit{};
}

void SentQueue::PushBack(SentMessage* sent) {
  sent->next = nullptr;
  if (tail_ != nullptr) {
    tail_->next = sent;
  } else {
    head_ = sent;
  }
  tail_ = sent;
}

SentMessage* SentQueue::PopFront() {
  SentMessage* sent = head_;
  head_ = sent->next;
  if (head_ == nullptr) tail_ = nullptr;
  sent->next = nullptr;
  return sent;
}

void SentQueue::Remove(SentMessage* sent) {
  SentMessage* previous = nullptr;
  for (SentMessage* at = head_; at != nullptr; previous = at, at = at->next) {
    if (at != sent) continue;
    (previous != nullptr ? previous->next : head_) = at->next;
    if (tail_ == at) tail_ = previous;
    at->next = nullptr;
    return;
  }
}

void WindowSystem::HandleSentLocked(std::unique_lock<std::mutex>& lock, ThreadQueue* queue) {
  SentMessage* sent = queue->incoming.PopFront();
  sent->state = SentMessage::State::kHandling;
  const MSG msg = sent->msg;
  lock.unlock();
  // If the procedure unwinds (the platform is shutting down), the record is left alone and
  // this thread's end releases its sender.
  const LRESULT result = CallProcedure(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  lock.lock();
  sent->result = result;
  sent->state = SentMessage::State::kDone;
  WakeLocked(sent->sender);
}

Taken WindowSystem::TakeLocked(std::unique_lock<std::mutex>& lock, ThreadQueue* queue, MSG* msg) {
  // Messages sent from other threads are handled here, never returned.
  while (!queue->incoming.empty()) HandleSentLocked(lock, queue);
  if (!queue->posted.empty()) {
    *msg = queue->posted.front();
    queue->posted.pop_front();
    return Taken::kMessage;
  }
  for (Window* window : z_order) {
    if (window->owner == queue && window->visible && window->invalid) {
      *msg = MakeMessage(HandleOf(window->id), WM_PAINT, 0, 0);
      return Taken::kMessage;
    }
  }
  if (TakeDueTimerLocked(queue, msg)) return Taken::kMessage;
  if (queue->quit) {
    queue->quit = false;
    *msg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quit_code), 0);
    return Taken::kQuit;
  }
  return Taken::kNothing;
}

void WindowSystem::WaitLocked(std::unique_lock<std::mutex>& lock, ThreadQueue* queue) {
  const std::optional<std::int64_t> due = NextDueLocked(queue);
  // Under the virtual clock an advance wakes every queue, so there is no deadline.
  if (due && !clock.is_virtual()) {
    queue->wake.wait_until(lock, clock.RealTimePoint(*due));
  } else {
    queue->wake.wait(lock);
  }
}

LRESULT WindowSystem::CallProcedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  host::ProcedureObserver observer = nullptr;
  void* observer_context = nullptr;
  host::ProcedureObserver return_observer = nullptr;
  void* return_observer_context = nullptr;
  {
    // One look at the table for the call and both observers: every message passes here.
    std::lock_guard lock(mutex);
    const Window* window = FindLocked(hwnd);
    if (window != nullptr) proc = window->proc;
    observer = procedure_observer;
    observer_context = procedure_observer_context;
    return_observer = procedure_return_observer;
    return_observer_context = procedure_return_observer_context;
  }
  if (proc == nullptr) return 0;
  if (observer != nullptr) observer(observer_context, hwnd, msg, wparam);
  const LRESULT result = proc(hwnd, msg, wparam, lparam);
  if (return_observer != nullptr) return_observer(return_observer_context, hwnd, msg, wparam);
  return result;
}

bool WindowSystem::PostLocked(Window* window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (window->remote) return false;
  // Windows of other programs take their messages without effect.
  if (window->owner == nullptr || window->owner->ended) return true;
  window->owner->posted.push_back(MakeMessage(HandleOf(window->id), msg, wparam, lparam));
  WakeLocked(window->owner);
  return true;
}

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
  // The app always takes every message of its thread: the window and range filters are
  // not needed and are ignored.
  WindowSystem& ws = Windows();
  std::unique_lock lock(ws.mutex);
  ThreadQueue* queue = ws.CurrentQueueLocked();
  MSG taken{};
  for (;;) {
    if (ws.shutting_down && queue->started_by_layer) {
      taken = MakeMessage(nullptr, WM_QUIT, 0, 0);
      break;
    }
    const Taken result = ws.TakeLocked(lock, queue, &taken);
    if (result != Taken::kNothing) break;
    ws.WaitLocked(lock, queue);
  }
  if (msg != nullptr) *msg = taken;
  return taken.message == WM_QUIT ? FALSE : TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  return Windows().CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN) return FALSE;
  const WPARAM character = CharacterOf(msg->wParam, (msg->lParam & kCtrlHeldBit) != 0);
  if (character == 0) return FALSE;
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  ThreadQueue* queue = ws.CurrentQueueLocked();
  // The character comes next, before the key's release.
  queue->posted.push_front(MakeMessage(msg->hwnd, WM_CHAR, character, msg->lParam));
  return TRUE;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg) {
  if (hwnd == nullptr || table == nullptr || msg == nullptr) return 0;
  const auto& entries = reinterpret_cast<const AcceleratorTable*>(table)->entries;
  const bool ctrl = (msg->lParam & kCtrlHeldBit) != 0;
  for (const ACCEL& entry : entries) {
    const bool virtual_key = (entry.fVirt & FVIRTKEY) != 0;
    const bool matches = virtual_key ? msg->message == WM_KEYDOWN && msg->wParam == entry.key &&
                                           ((entry.fVirt & FCONTROL) != 0) == ctrl &&
                                           (entry.fVirt & (FSHIFT | FALT)) == 0
                                     : msg->message == WM_CHAR && msg->wParam == entry.key;
    if (matches) {
      // High word 1: the command came from an accelerator.
      SendMessageW(hwnd, WM_COMMAND, static_cast<WPARAM>(entry.cmd) | (WPARAM{1} << 16), 0);
      return 1;
    }
  }
  return 0;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WindowSystem& ws = Windows();
  std::unique_lock lock(ws.mutex);
  ThreadQueue* self = ws.CurrentQueueLocked();
  ws.ExitIfShuttingDownLocked(self);
  const Window* window = ws.FindLocked(hwnd);
  if (window == nullptr || window->owner == nullptr) return 0;
  ThreadQueue* target = window->owner;
  if (target == self) {
    lock.unlock();
    return ws.CallProcedure(hwnd, msg, wparam, lparam);
  }
  if (target->ended || ws.shutting_down) return 0;
  SentMessage sent;
  sent.msg = MakeMessage(hwnd, msg, wparam, lparam);
  sent.sender = self;
  target->incoming.PushBack(&sent);
  ws.WakeLocked(target);
  // While waiting for the result, handle what other threads send to this one: two threads
  // that send to each other at the same time then both make progress instead of
  // deadlocking.
  while (sent.state != SentMessage::State::kDone) {
    if (sent.state == SentMessage::State::kHandling) {
      // The receiver writes into the record when its procedure returns, so this frame stays
      // until then. At shutdown nothing else is handled meanwhile, as that could unwind it.
      if (target->ended) return 0;
      if (ws.shutting_down) {
        self->wake.wait(lock);
        continue;
      }
    } else if (target->ended || ws.shutting_down) {
      target->incoming.Remove(&sent);
      ws.ExitIfShuttingDownLocked(self);
      return 0;
    }
    if (!self->incoming.empty()) {
      ws.HandleSentLocked(lock, self);
      continue;
    }
    self->wake.wait(lock);
  }
  return sent.result;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  if (hwnd == nullptr) {
    // A message for the thread itself.
    ThreadQueue* queue = ws.CurrentQueueLocked();
    queue->posted.push_back(MakeMessage(nullptr, msg, wparam, lparam));
    return TRUE;
  }
  Window* window = ws.FindLocked(hwnd);
  return window != nullptr && ws.PostLocked(window, msg, wparam, lparam) ? TRUE : FALSE;
}

void PostQuitMessage(int exit_code) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  ThreadQueue* queue = ws.CurrentQueueLocked();
  queue->quit = true;
  queue->quit_code = exit_code;
}

namespace host {

void SetProcedureObserver(ProcedureObserver observer, void* context) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  ws.procedure_observer = observer;
  ws.procedure_observer_context = context;
}

void SetProcedureReturnObserver(ProcedureObserver observer, void* context) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  ws.procedure_return_observer = observer;
  ws.procedure_return_observer_context = context;
}

}  // namespace host
