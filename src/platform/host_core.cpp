// The host API's core: running the clock and the test thread's messages, input injection,
// other programs' windows and the quit request.

#include <algorithm>
#include <utility>

#include "platform/host.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "platform/windowing/clock.h"
#include "platform/windowing/window_surface.h"
#include "platform/windowing/window_system.h"

namespace {

// Drives the window system on behalf of the host: runs its clock and message loop, feeds it
// touches and keys, and reports on its windows. Input and the quit request are only posted to a
// window's queue; nothing acts on them until a loop such as RunFor takes them out. A touch is tied
// together by touch_window, which a press sets, moves follow and a release clears. The window list
// and this shared state are read and changed under the window system's one mutex, which is let go
// before window procedures run.
WindowSystem& Windows() { return *Sys().windows; }

}  // namespace

namespace host {

bool RunFor(std::uint32_t ms, HACCEL accelerators, int* quit_code) {
  WindowSystem& ws = Windows();
  Clock& clock = ws.clock;
  // Fixed once, so time spent in handlers counts towards the span. The end is checked only when no
  // message is ready: with ms 0 the messages already waiting are still handled before the return.
  const std::int64_t end = clock.NowMs() + ms;
  std::unique_lock lock(ws.mutex);
  ThreadQueue* queue = ws.CurrentQueueLocked();
  for (;;) {
    MSG msg{};
    const Taken taken = ws.TakeLocked(lock, queue, &msg);
    if (taken == Taken::kQuit) {
      if (quit_code != nullptr) *quit_code = static_cast<int>(msg.wParam);
      return false;
    }
    if (taken == Taken::kMessage) {
      // Handlers may call back into functions that take this mutex, so it must be free while they
      // run.
      lock.unlock();
      if (accelerators == nullptr || TranslateAcceleratorW(msg.hwnd, accelerators, &msg) == 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      lock.lock();
      continue;
    }
    const std::int64_t now = clock.NowMs();
    if (now >= end) return true;
    // The next moment at which something can happen, never past the end: with the end at 1500,
    // work due at 1200 gives 1200, and no due work gives 1500.
    const std::int64_t next = std::min(end, ws.NextDueLocked(queue).value_or(end));
    // A virtual clock is moved straight to that moment instead of sleeping.
    if (clock.is_virtual()) {
      lock.unlock();
      clock.AdvanceTo(next);
      lock.lock();
    } else {
      // The wait releases the mutex, so other threads can post meanwhile. Waking early does no
      // harm, as the loop looks at the queue and the clock again.
      queue->wake.wait_until(lock, clock.RealTimePoint(next));
    }
  }
}

void InjectTouch(int x, int y, bool down) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  // A touch screen's release belongs to the window that took the press, wherever the finger
  // is lifted and whatever that window did meanwhile (hid, moved, shrank to a strip):
  // otherwise the window never learns that the press has ended.
  Window* window = nullptr;
  if (!down && ws.touch_window != 0)
    window = ws.FindLocked(WindowSystem::HandleOf(ws.touch_window));
  if (window == nullptr) {
    // The first visible window under the point wins, so the order of z_order decides between
    // overlapping ones. Right and bottom edges are outside: a window from 0 to 100 takes x 99 but
    // not x 100.
    for (Window* candidate : ws.z_order) {
      const RECT& r = candidate->rect;
      if (candidate->visible && x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        window = candidate;
        break;
      }
    }
  }
  // A release, or a press that hits no window, leaves 0 here, and InjectTouchMove then drops its
  // moves.
  ws.touch_window = down && window != nullptr ? window->id : 0;
  if (window == nullptr) return;
  const RECT& r = window->rect;
  // The offsets can be negative when the finger has left the window: x 95 with left 100 is -5,
  // carried as 0xFFFB, which reads as -5 again when taken as a signed 16-bit value.
  const LPARAM client = MAKELPARAM(static_cast<WORD>(x - r.left), static_cast<WORD>(y - r.top));
  // wParam 1 (the left button held) on the press, as the platform reports it.
  ws.PostLocked(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? 1 : 0, client);
}

void InjectTouchMove(int x, int y) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  // A finger that is not pressed has no position to report, so there is no hovering.
  if (ws.touch_window == 0) return;
  Window* window = ws.FindLocked(WindowSystem::HandleOf(ws.touch_window));
  if (window == nullptr) return;
  const RECT& r = window->rect;
  const LPARAM client = MAKELPARAM(static_cast<WORD>(x - r.left), static_cast<WORD>(y - r.top));
  ws.PostLocked(window, WM_MOUSEMOVE, 1, client);
}

void InjectKey(int virtual_key, bool ctrl) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  Window* window = ws.FindLocked(WindowSystem::HandleOf(ws.foreground));
  if (window == nullptr) return;
  // Repeat count 1; the release has the previous-state and transition bits.
  const LPARAM held = ctrl ? kCtrlHeldBit : 0;
  const auto key = static_cast<WPARAM>(virtual_key);
  // Both messages are posted under one hold of the lock, so no other thread's post made under it
  // comes between them.
  ws.PostLocked(window, WM_KEYDOWN, key, 1 | held);
  ws.PostLocked(window, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u) | held);
}

bool AppWindowShown() {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  // Windows made by CreateForeignWindow are given no owner, which is how the app's own are told
  // apart.
  return std::any_of(ws.z_order.begin(), ws.z_order.end(), [](const Window* window) {
    return window->owner != nullptr && window->visible;
  });
}

HWND CreateForeignWindow(const std::wstring& class_name, const std::wstring& title, RECT rect,
                         COLORREF fill) {
  WindowSystem& ws = Windows();
  // Built and filled before the lock is taken, since no other thread can reach the window until it
  // is added.
  auto window = std::make_unique<Window>();
  window->class_name = class_name;
  window->title = title;
  window->rect = rect;
  window->visible = true;
  Surface& surface = window->surface;
  surface.Allocate(std::max<LONG>(rect.right - rect.left, 0),
                   std::max<LONG>(rect.bottom - rect.top, 0), 32, false);
  for (int y = 0; y < surface.height; ++y) {
    std::uint8_t* pixel = surface.Row(y);
    for (int x = 0; x < surface.width; ++x, pixel += 4) {
      // Pixels lie in memory as blue, green, red: a fill of RGB(255, 0, 0) is written as 0, 0,
      // 255.
      pixel[0] = GetBValue(fill);
      pixel[1] = GetGValue(fill);
      pixel[2] = GetRValue(fill);
    }
  }
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(ws.mutex);
    hwnd = WindowSystem::HandleOf(ws.AddWindowLocked(std::move(window))->id);
  }
  ws.ScreenChanged(rect);
  return hwnd;
}

void BringToFront(HWND hwnd) {
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
}

void SetDesktop(std::shared_ptr<Desktop> desktop) {
  WindowSystem& ws = Windows();
  if (desktop != nullptr) {
    // Set before the desktop is put in place, so a window that goes right after the exchange is
    // still reported. The listener refers to the window system, which must outlive it.
    desktop->SetGoneListener([&ws](NativeWindowId gone) { ws.ForgetNativeWindows(gone); });
  }
  std::shared_ptr<Desktop> previous;
  {
    std::lock_guard lock(ws.mutex);
    previous = std::exchange(ws.desktop, desktop);
  }
  // For the same desktop the listener was just renewed; going on would remove it again.
  if (previous == desktop) return;
  // The handles of the previous desktop's windows named windows of that desktop.
  if (previous != nullptr) previous->SetGoneListener(nullptr);
  ws.ForgetNativeWindows(0);
}

std::size_t WindowCount() {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  return ws.windows.size();
}

bool GetShownWindow(ShownWindow* shown) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  const Window* window = ws.TopOwnWindowLocked();
  // *shown is left as it was when there is no such window.
  if (window == nullptr) return false;
  shown->rect = window->rect;
  shown->topmost = window->topmost;
  shown->title = window->title;
  return true;
}

void RequestQuit() {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  // The flag and the close messages go out under one hold of the lock, so a thread that takes it
  // sees both or neither.
  ws.quit_requested = true;
  for (Window* window : ws.z_order) {
    if (window->owner != nullptr) ws.PostLocked(window, WM_CLOSE, 0, 0);
  }
}

}  // namespace host
