// Window timers: periodic until killed, one WM_TIMER per due timer with no backlog. Each
// thread keeps its windows' timers in the order they fall due.

#include <algorithm>
#include <tuple>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windowing/clock.h"
#include "platform/windowing/window_system.h"

namespace {

// Orders active timers by due time and puts killed ones last. Ties on due time fall to window and
// then id, so the order is repeatable; two killed timers count as equal, which stops Place from
// moving them past each other.
bool FallsDueBefore(const Timer& a, const Timer& b) {
  if (a.active != b.active) return a.active;
  if (!a.active) return false;
  return std::tie(a.due_ms, a.window, a.id) < std::tie(b.due_ms, b.window, b.id);
}

}  // namespace

void TimerQueue::Set(std::uint64_t window, UINT_PTR id, std::int64_t interval_ms,
                     std::int64_t due_ms, TIMERPROC proc) {
  Timer* timer = Find(window, id);
  // Find also returns killed timers, so setting one again reuses its entry instead of adding a
  // second for the same window and id.
  if (timer == nullptr) {
    timers_.push_back(Timer{window, id});
    timer = &timers_.back();
  }
  timer->interval_ms = interval_ms;
  timer->due_ms = due_ms;
  timer->proc = proc;
  timer->active = true;
  // The index is worked out after any push_back, which may move the storage. Place may swap
  // entries, so `timer` must not be used after it.
  Place(static_cast<std::size_t>(timer - timers_.data()));
}

bool TimerQueue::Kill(std::uint64_t window, UINT_PTR id) {
  Timer* timer = Find(window, id);
  if (timer == nullptr || !timer->active) return false;
  // The entry stays in the vector and sinks behind the active ones.
  timer->active = false;
  Place(static_cast<std::size_t>(timer - timers_.data()));
  return true;
}

void TimerQueue::RemoveWindow(std::uint64_t window) {
  // Erasing keeps the others in order, so nothing needs placing again.
  std::erase_if(timers_, [&](const Timer& timer) { return timer.window == window; });
}

const Timer* TimerQueue::Next() const {
  // Active timers sort first, so an inactive front means that none is running.
  return !timers_.empty() && timers_.front().active ? &timers_.front() : nullptr;
}

// Needs a non-empty queue whose front is the timer just taken from Next.
void TimerQueue::RearmNext(std::int64_t now_ms) {
  timers_.front().due_ms = now_ms + timers_.front().interval_ms;
  Place(0);
}

Timer* TimerQueue::Find(std::uint64_t window, UINT_PTR id) {
  const auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) {
    return timer.window == window && timer.id == id;
  });
  return it != timers_.end() ? &*it : nullptr;
}

// Restores the order when only the entry at `index` has changed, by moving it one neighbour at a
// time. With due times 100, 200, 300, rearming the first to 250 takes one swap and gives 200, 250,
// 300.
void TimerQueue::Place(std::size_t index) {
  while (index > 0 && FallsDueBefore(timers_[index], timers_[index - 1])) {
    std::swap(timers_[index], timers_[index - 1]);
    --index;
  }
  while (index + 1 < timers_.size() && FallsDueBefore(timers_[index + 1], timers_[index])) {
    std::swap(timers_[index], timers_[index + 1]);
    ++index;
  }
}

std::optional<std::int64_t> WindowSystem::NextDueLocked(const ThreadQueue* queue) {
  const Timer* next = queue->timers.Next();
  return next != nullptr ? std::optional(next->due_ms) : std::nullopt;
}

bool WindowSystem::TakeDueTimerLocked(ThreadQueue* queue, MSG* msg) {
  const std::int64_t now = clock.NowMs();
  const Timer* due = queue->timers.Next();
  // The message is filled in before rearming, because that can put another timer where `due`
  // points. A 100 ms timer due at 1000 but taken at 1350 gives one message and is next due at
  // 1450.
  if (due == nullptr || due->due_ms > now) return false;
  *msg = MSG{HandleOf(due->window),   WM_TIMER,   due->id, reinterpret_cast<LPARAM>(due->proc),
             static_cast<DWORD>(now), POINT{0, 0}};
  // A late timer fires once and counts its next interval from now: ticks never stack up.
  queue->timers.RearmNext(now);
  return true;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  WindowSystem& ws = *Sys().windows;
  std::unique_lock lock(ws.mutex);
  Window* window = ws.FindLocked(hwnd);
  if (window == nullptr || window->owner == nullptr) return 0;
  const UINT interval = std::max(elapse_ms, kMinimumTimerMs);
  // The same id replaces the running timer and counts from now.
  window->owner->timers.Set(window->id, id, interval, ws.clock.NowMs() + interval, proc);
  // The owner may be asleep until a later deadline, or with none; waking makes it work out its
  // wait again.
  ws.WakeLocked(window->owner);
  // Copied under the lock and called after it is released, so the observer can itself set or kill
  // timers.
  const host::TimerObserver observer = ws.timer_observer;
  void* const context = ws.timer_observer_context;
  lock.unlock();
  if (observer != nullptr) observer(context, hwnd, id, interval);
  // 0 means failure, so a timer stored under id 0 reports 1.
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  WindowSystem& ws = *Sys().windows;
  std::unique_lock lock(ws.mutex);
  Window* window = ws.FindLocked(hwnd);
  if (window == nullptr || window->owner == nullptr) return FALSE;
  // No wake is needed: an owner waiting for this timer's deadline finds nothing due and waits
  // again.
  if (!window->owner->timers.Kill(window->id, id)) return FALSE;
  const host::TimerObserver observer = ws.timer_observer;
  void* const context = ws.timer_observer_context;
  lock.unlock();
  if (observer != nullptr) observer(context, hwnd, id, 0);
  return TRUE;
}

namespace host {

void SetTimerObserver(TimerObserver observer, void* context) {
  WindowSystem& ws = *Sys().windows;
  std::lock_guard lock(ws.mutex);
  ws.timer_observer = observer;
  ws.timer_observer_context = context;
}

}  // namespace host
