// Window timers: periodic until killed, one WM_TIMER per due timer with no backlog.

#include <algorithm>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windowing/clock.h"
#include "platform/windowing/window_system.h"

std::optional<std::int64_t> WindowSystem::NextDueLocked(const ThreadQueue* queue) {
  std::optional<std::int64_t> next;
  for (const auto& [id, window] : windows) {
    if (window->owner != queue) continue;
    for (const auto& [timer_id, timer] : window->timers) {
      if (timer.active && (!next || timer.due_ms < *next)) next = timer.due_ms;
    }
  }
  return next;
}

bool WindowSystem::TakeDueTimerLocked(const ThreadQueue* queue, MSG* msg) {
  const std::int64_t now = clock.NowMs();
  Window* due_window = nullptr;
  Timer* due_timer = nullptr;
  UINT_PTR due_id = 0;
  for (const auto& [id, window] : windows) {
    if (window->owner != queue) continue;
    for (auto& [timer_id, timer] : window->timers) {
      if (timer.active && timer.due_ms <= now &&
          (due_timer == nullptr || timer.due_ms < due_timer->due_ms)) {
        due_window = window.get();
        due_timer = &timer;
        due_id = timer_id;
      }
    }
  }
  if (due_timer == nullptr) return false;
  // A late timer fires once and counts its next interval from now: ticks never stack up.
  due_timer->due_ms = now + due_timer->interval_ms;
  *msg =
      MSG{HandleOf(due_window->id), WM_TIMER,   due_id, reinterpret_cast<LPARAM>(due_timer->proc),
          static_cast<DWORD>(now),  POINT{0, 0}};
  return true;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  WindowSystem& ws = *Sys().windows;
  std::lock_guard lock(ws.mutex);
  Window* window = ws.FindLocked(hwnd);
  if (window == nullptr || window->owner == nullptr) return 0;
  const std::int64_t interval = std::max(elapse_ms, kMinimumTimerMs);
  // The same id replaces the running timer and counts from now.
  window->timers[id] = Timer{interval, ws.clock.NowMs() + interval, proc, true};
  ws.WakeLocked(window->owner);
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  WindowSystem& ws = *Sys().windows;
  std::lock_guard lock(ws.mutex);
  Window* window = ws.FindLocked(hwnd);
  if (window == nullptr) return FALSE;
  const auto timer = window->timers.find(id);
  if (timer == window->timers.end() || !timer->second.active) return FALSE;
  timer->second.active = false;
  return TRUE;
}
