// Window classes and top-level windows: creation, z-order, visibility, the foreground
// window, placement and lookup.

#include <algorithm>
#include <utility>

#include "platform/platform.h"
#include "platform/rect_math.h"
#include "platform/system.h"
#include "platform/system/single_instance.h"
#include "platform/text_encoding.h"
#include "platform/windowing/clock.h"
#include "platform/windowing/window_surface.h"
#include "platform/windowing/window_system.h"

namespace {

// Keeps the table of windows and answers the Win32 window calls from it. Windows created here are
// owned by `windows` and also listed in `z_order`; windows of other processes are bare records in
// `windows` alone, reached through the rendezvous or the desktop. A class is registered first,
// CreateWindowExW then adds a window and runs its WM_CREATE, and DestroyWindow hides it, sends
// WM_DESTROY and removes it. State changes under `mutex`; window procedures and ScreenChanged run
// after it is released, because they take it again.
WindowSystem& Windows() { return *Sys().windows; }

std::wstring TextOrEmpty(LPCWSTR text) { return text != nullptr ? std::wstring(text) : L""; }

// A null class or title matches anything, while an empty string matches only an empty one.
bool Matches(const Window& window, LPCWSTR class_name, LPCWSTR title) {
  return (class_name == nullptr || window.class_name == class_name) &&
         (title == nullptr || window.title == title);
}

// What FindWindowW is asked for: a title alone may stand for another query (the options'
// window aliases).
WindowQuery QueryOf(LPCWSTR class_name, LPCWSTR title) {
  // Aliases are tried only for a title without a class, and the first one equal to the whole title
  // wins. Otherwise a null argument leaves its part of the query unset.
  if (class_name == nullptr && title != nullptr) {
    const std::string asked = WideToUtf8(title);
    for (const auto& [alias, query] : Sys().options.window_aliases) {
      if (asked == alias) return query;
    }
  }
  WindowQuery query;
  if (class_name != nullptr) query.class_name = WideToUtf8(class_name);
  if (title != nullptr) query.title = WideToUtf8(title);
  return query;
}

bool Answers(const Window& window, const WindowQuery& query) {
  return query.Matches(WideToUtf8(window.title), WideToUtf8(window.class_name), std::nullopt);
}

// The handle of a window the desktop has just named. The window may have gone since, before
// the table had an entry for the desktop's notice to remove: then it has none.
HWND HandleOfDesktopWindow(WindowSystem& ws, Desktop& desktop, NativeWindowId native) {
  // The entry is made before the window is checked. If the window goes after the check, the
  // desktop's notice finds an entry to remove; if it went earlier, the check fails and the entry
  // is dropped here. Both calls after the block run unlocked, as ForgetNativeWindows takes `mutex`
  // itself.
  HWND handle = nullptr;
  {
    std::lock_guard lock(ws.mutex);
    handle = ws.HandleOfNativeLocked(native);
  }
  if (desktop.Exists(native)) return handle;
  ws.ForgetNativeWindows(native);
  return nullptr;
}

// Another copy of the program holding `class_name`, asked through the class's rendezvous.
HWND FindOtherCopy(LPCWSTR class_name, LPCWSTR title) {
  WindowSystem& ws = Windows();
  // Asked before the lock is taken, so this process's windows stay usable while the other one
  // answers.
  if (!ws.rendezvous->Ask(InstanceRequest::kFind, class_name, title)) return nullptr;
  std::lock_guard lock(ws.mutex);
  for (const auto& [id, window] : ws.windows) {
    // Reuses the record of an earlier find, so repeated searches for the same copy return the same
    // handle and do not grow the table. Records with a native id belong to the desktop and are
    // skipped.
    if (window->remote && window->native == 0 && Matches(*window, class_name, title)) {
      return WindowSystem::HandleOf(id);
    }
  }
  // The record has no owner, procedure or surface pixels and is not put in `z_order`. It only
  // keeps the class and title with which SetForegroundWindow later asks the other process.
  auto remote = std::make_unique<Window>();
  remote->remote = true;
  remote->class_name = class_name;
  remote->title = TextOrEmpty(title);
  const std::uint64_t id = ws.next_window_id++;
  remote->id = id;
  ws.windows[id] = std::move(remote);
  return WindowSystem::HandleOf(id);
}

// Copies the top-left part that both sizes share; the rest is black.
void ResizeKeepingTopLeft(Surface& surface, int width, int height) {
  // Needs ScreenMutex held, as it replaces the pixels. Going from 100 x 50 to 80 x 60 copies 50
  // rows of 320 bytes (80 pixels of 4 bytes) and leaves the last 10 rows black. Rows are copied
  // one by one because their length differs between the two surfaces.
  Surface resized;
  resized.Allocate(width, height, 32, false);
  const int rows = std::min(height, surface.height);
  const int bytes = std::min(width, surface.width) * 4;
  for (int y = 0; y < rows; ++y) std::copy_n(surface.Row(y), bytes, resized.Row(y));
  surface = std::move(resized);
}

}  // namespace

WindowSystem::WindowSystem(Clock& c, const std::string& instance_namespace,
                           const std::string& instance_directory)
    : clock(c) {
  // The callback answers other processes that ask for a window of this one. Without a title any
  // window of the class will do, and the topmost match is taken.
  rendezvous = std::make_unique<InstanceRendezvous>(
      instance_namespace, instance_directory,
      [this](InstanceRequest request, const std::wstring& class_name, bool has_title,
             const std::wstring& title) {
        HWND found = nullptr;
        {
          std::lock_guard lock(mutex);
          for (Window* window : z_order) {
            if (window->owner != nullptr && window->class_name == class_name &&
                (!has_title || window->title == title)) {
              found = HandleOf(window->id);
              break;
            }
          }
        }
        // The lock is released by now: SetForegroundWindow takes `mutex` again, and a std::mutex
        // locked twice by one thread deadlocks. A plain find needs no more than the match.
        if (found == nullptr) return false;
        return request == InstanceRequest::kFind || SetForegroundWindow(found) != FALSE;
      });
  // Threads waiting for a timer under the virtual clock wake when it moves on.
  clock.SetAdvanceListener([this] {
    std::lock_guard lock(mutex);
    WakeAllLocked();
  });
}

WindowSystem::~WindowSystem() {
  // The desktop may outlive the platform: it must not tell this one of windows that go.
  if (std::shared_ptr<Desktop> installed = CurrentDesktop()) installed->SetGoneListener(nullptr);
  Shutdown();
  // The listener captures `this`, so the clock must let go of it before the members are destroyed.
  clock.SetAdvanceListener(nullptr);
}

Window* WindowSystem::FindLocked(HWND hwnd) {
  const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
  // HandleOf shifts the id left by one, so each handle is even: id 0x100 becomes 0x200. An odd
  // value is refused rather than rounded to a neighbour, and null finds nothing because ids start
  // at 0x100.
  if ((value & 1) != 0) return nullptr;
  const auto it = windows.find(value >> 1);
  return it == windows.end() ? nullptr : it->second.get();
}

// A window that is not in the list, such as one of another process, gets the list's size.
std::size_t WindowSystem::ZIndexLocked(const Window* window) const {
  return static_cast<std::size_t>(std::find(z_order.begin(), z_order.end(), window) -
                                  z_order.begin());
}

void WindowSystem::RaiseLocked(Window* window) {
  // Taken out first so that it is listed once; for a new window this does nothing. With topmost T
  // and normal A, B in the order T, A, B, raising B gives T, B, A, while raising T puts it at the
  // very front.
  std::erase(z_order, window);
  auto position = z_order.begin();
  if (!window->topmost) {
    position = std::find_if(z_order.begin(), z_order.end(), [](Window* w) { return !w->topmost; });
  }
  z_order.insert(position, window);
}

// Only changes state. The caller must pass the area to ScreenChanged once `mutex` is released, as
// that call locks it.
bool WindowSystem::SetVisibleLocked(Window* window, bool visible) {
  if (window->visible == visible) return false;
  window->visible = visible;
  if (visible) {
    window->invalid = true;
    if (window->owner != nullptr) WakeLocked(window->owner);
  } else if (foreground == window->id) {
    // The next visible window down the z-order takes the foreground.
    foreground = 0;
    // The window being hidden is already marked invisible, so the search passes over it. If
    // nothing else is visible the foreground stays 0.
    for (Window* other : z_order) {
      if (other->visible) {
        foreground = other->id;
        break;
      }
    }
  }
  return true;
}

// Ids only count up and are not reused, so the handle of a removed window does not come to name a
// newer one. The map owns the window; the returned pointer is good until RemoveWindow erases it.
Window* WindowSystem::AddWindowLocked(std::unique_ptr<Window> window) {
  window->id = next_window_id++;
  Window* added = window.get();
  windows[added->id] = std::move(window);
  RaiseLocked(added);
  return added;
}

void WindowSystem::RemoveWindow(std::uint64_t id) {
  bool was_visible = false;
  RECT area{};
  {
    // Both locks are needed because erasing the window frees its surface, which drawing code may
    // be using under ScreenMutex alone.
    std::scoped_lock lock(ScreenMutex(), mutex);
    const auto it = windows.find(id);
    if (it == windows.end()) return;
    Window* window = it->second.get();
    was_visible = SetVisibleLocked(window, false);
    area = window->rect;
    // SetVisibleLocked leaves the foreground alone when the window was already hidden, and a
    // hidden window can hold it, since SetForegroundWindow does not require a visible one.
    if (foreground == id) foreground = 0;
    if (window->owner != nullptr) window->owner->timers.RemoveWindow(id);
    // The z-order holds plain pointers, so the window must leave it before the map entry that owns
    // it is erased.
    std::erase(z_order, window);
    windows.erase(it);
  }
  if (was_visible) ScreenChanged(area);
}

// `native` must not be 0: this process's own windows carry 0 there, and the search would return
// one of them.
HWND WindowSystem::HandleOfNativeLocked(NativeWindowId native) {
  for (const auto& [id, window] : windows) {
    if (window->native == native) return HandleOf(id);
  }
  auto other = std::make_unique<Window>();
  other->remote = true;
  other->native = native;
  const std::uint64_t id = next_window_id++;
  other->id = id;
  windows[id] = std::move(other);
  return HandleOf(id);
}

void WindowSystem::ForgetNativeWindows(NativeWindowId native) {
  std::scoped_lock lock(ScreenMutex(), mutex);
  // Windows with native id 0, which are this process's own and the rendezvous records, survive
  // even when everything is dropped. Desktop records are not in `z_order`, so no pointer is left
  // behind there.
  std::erase_if(windows, [native](const auto& entry) {
    return entry.second->native != 0 && (native == 0 || entry.second->native == native);
  });
}

Window* WindowSystem::TopOwnWindowLocked() {
  for (Window* window : z_order) {
    if (window->visible && window->owner != nullptr) return window;
  }
  return nullptr;
}

// Returns a shared pointer so that the desktop stays alive while the caller uses it without the
// lock.
std::shared_ptr<Desktop> WindowSystem::CurrentDesktop() {
  std::lock_guard lock(mutex);
  return desktop;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr) return 0;
  if (CallFails("RegisterClassW")) return 0;
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  // Another live process with this class (a running copy) makes registration fail too.
  if (ws.classes.contains(wc->lpszClassName) || !ws.rendezvous->Bind(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  const ATOM atom = ws.next_atom++;
  ws.classes[wc->lpszClassName] = WindowClass{atom, wc->lpfnWndProc};
  return atom;
}

// WS_BORDER gives no caption, as on the device: the panel's client area is its whole 800 x 480.
// (Desktop Windows adds a caption to WS_BORDER, leaving 794 x 455.) Nor are the non-client and
// activation messages sent (WM_NCCREATE, WM_ACTIVATE, WM_ERASEBKGND, ...): the app passes
// every message it does not handle to DefWindowProcW, where those end on the desktop.
HWND CreateWindowExW(DWORD, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID param) {
  // Classes are looked up by name only, so an atom passed in place of the name is refused before
  // it could be read as a string.
  if (class_name == nullptr || IS_INTRESOURCE(class_name) || width < 0 || height < 0 ||
      CallFails("CreateWindowExW")) {
    return nullptr;
  }
  WindowSystem& ws = Windows();
  auto window = std::make_unique<Window>();
  window->class_name = class_name;
  window->title = TextOrEmpty(title);
  window->rect = RECT{x, y, x + width, y + height};
  window->surface.Allocate(width, height, 32, false);
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(ws.mutex);
    const auto it = ws.classes.find(class_name);
    if (it == ws.classes.end()) return nullptr;
    window->proc = it->second.proc;
    // The creating thread becomes the owner: its queue gets the window's messages and timers.
    window->owner = ws.CurrentQueueLocked();
    hwnd = WindowSystem::HandleOf(ws.AddWindowLocked(std::move(window))->id);
  }
  // The procedure sees WM_CREATE before the caller gets the handle; -1 refuses creation.
  if (ws.CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if ((style & WS_VISIBLE) != 0) ShowWindow(hwnd, SW_SHOW);
  {
    // A quit asked for before this window existed still reaches it.
    std::lock_guard lock(ws.mutex);
    // Looked up again because the procedure may have destroyed the window during WM_CREATE.
    Window* created = ws.FindLocked(hwnd);
    if (ws.quit_requested && created != nullptr) ws.PostLocked(created, WM_CLOSE, 0, 0);
  }
  return hwnd;
}

// The window stays in the table during WM_DESTROY, so its procedure can still use the handle, for
// example to read its user data. Windows of other processes have no owner and are refused.
BOOL DestroyWindow(HWND hwnd) {
  WindowSystem& ws = Windows();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(ws.mutex);
    Window* window = ws.FindLocked(hwnd);
    if (window == nullptr || window->owner == nullptr) return FALSE;
    id = window->id;
  }
  ShowWindow(hwnd, SW_HIDE);
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  ws.RemoveWindow(id);  // its timers go with it
  return TRUE;
}

// Any command but SW_HIDE shows the window. The result tells whether it was visible before, so
// FALSE is also the normal answer when a hidden window is shown.
BOOL ShowWindow(HWND hwnd, int cmd) {
  WindowSystem& ws = Windows();
  bool was_visible = false;
  bool changed = false;
  RECT area{};
  {
    std::lock_guard lock(ws.mutex);
    Window* window = ws.FindLocked(hwnd);
    if (window == nullptr || window->remote) return FALSE;
    was_visible = window->visible;
    changed = ws.SetVisibleLocked(window, cmd != SW_HIDE);
    area = window->rect;
  }
  if (changed) ws.ScreenChanged(area);
  return was_visible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  WindowSystem& ws = Windows();
  bool screen_changed = false;
  RECT area{};
  {
    // Resizing replaces the surface, so ScreenMutex is held along with `mutex`.
    std::scoped_lock lock(ScreenMutex(), ws.mutex);
    Window* window = ws.FindLocked(hwnd);
    if (window == nullptr || window->remote) return FALSE;
    const bool was_visible = window->visible;
    const std::size_t z_before = ws.ZIndexLocked(window);
    const RECT rect_before = window->rect;
    // HWND_TOPMOST moves the window into the topmost band, and null raises it within its present
    // band. Other values leave the order as it is.
    if (insert_after == HWND_TOPMOST) {
      window->topmost = true;
      ws.RaiseLocked(window);
    } else if (insert_after == nullptr) {
      ws.RaiseLocked(window);
    }
    if ((flags & SWP_NOMOVE) == 0) {
      // Moving keeps the size: {10, 20, 110, 70} moved to (30, 40) becomes {30, 40, 130, 90}.
      const LONG width = window->rect.right - window->rect.left;
      const LONG height = window->rect.bottom - window->rect.top;
      window->rect = RECT{x, y, x + width, y + height};
    }
    // Runs after the move, so the new right and bottom count from the new corner. An unchanged
    // size keeps the surface and asks for no repaint.
    if ((flags & SWP_NOSIZE) == 0 && cx >= 0 && cy >= 0 &&
        (cx != window->surface.width || cy != window->surface.height)) {
      window->rect.right = window->rect.left + cx;
      window->rect.bottom = window->rect.top + cy;
      ResizeKeepingTopLeft(window->surface, cx, cy);
      window->invalid = true;
      if (window->owner != nullptr) ws.WakeLocked(window->owner);
    }
    const bool shown = (flags & SWP_SHOWWINDOW) != 0 && ws.SetVisibleLocked(window, true);
    const bool moved =
        rect_before.left != window->rect.left || rect_before.top != window->rect.top ||
        rect_before.right != window->rect.right || rect_before.bottom != window->rect.bottom;
    // Moving or raising a hidden window changes no pixel. `shown` is true only if this call made
    // the window visible.
    screen_changed = shown || (window->visible && (moved || z_before != ws.ZIndexLocked(window)));
    // What it covered before shows what lay below it now.
    area = was_visible ? UnionOf(rect_before, window->rect) : window->rect;
  }
  if (screen_changed) ws.ScreenChanged(area);
  return TRUE;
}

// Records of other processes' windows answer FALSE, as ShowWindow and SetWindowPos refuse to
// change them.
BOOL IsWindowVisible(HWND hwnd) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  const Window* window = ws.FindLocked(hwnd);
  return window != nullptr && window->visible ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  const Window* window = ws.FindLocked(hwnd);
  if (window == nullptr || window->remote || rect == nullptr) return FALSE;
  *rect = window->rect;
  return TRUE;
}

// Searches this process's windows from the top, then another copy holding the class, then the
// desktop. The last two are asked without the lock, on a copied desktop pointer.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title) {
  WindowSystem& ws = Windows();
  const WindowQuery query = QueryOf(class_name, title);
  bool ask_other_copy = false;
  std::shared_ptr<Desktop> desktop;
  {
    std::lock_guard lock(ws.mutex);
    for (const Window* window : ws.z_order) {
      if (Answers(*window, query)) return WindowSystem::HandleOf(window->id);
    }
    // A class registered here cannot be held by another process.
    ask_other_copy = class_name != nullptr && !ws.classes.contains(class_name);
    desktop = ws.desktop;
  }
  if (ask_other_copy) {
    if (HWND found = FindOtherCopy(class_name, title)) return found;
  }
  if (desktop == nullptr) return nullptr;
  const NativeWindowId native = desktop->FindOtherWindow(query);
  return native != 0 ? HandleOfDesktopWindow(ws, *desktop, native) : nullptr;
}

HWND GetForegroundWindow() {
  WindowSystem& ws = Windows();
  const std::shared_ptr<Desktop> desktop = ws.CurrentDesktop();
  if (desktop == nullptr) {
    std::lock_guard lock(ws.mutex);
    return ws.foreground != 0 ? WindowSystem::HandleOf(ws.foreground) : nullptr;
  }
  // The window manager knows which program is in front; when it is this one, the window in
  // front is the one its native window shows.
  const NativeWindowId active = desktop->ActiveWindow();
  if (active == 0) return nullptr;
  if (desktop->IsOwnWindow(active)) {
    std::lock_guard lock(ws.mutex);
    const Window* shown = ws.TopOwnWindowLocked();
    return shown != nullptr ? WindowSystem::HandleOf(shown->id) : nullptr;
  }
  return HandleOfDesktopWindow(ws, *desktop, active);
}

BOOL SetForegroundWindow(HWND hwnd) {
  // Clears the low bit, which FindLocked would refuse: 0x201 is taken as 0x200.
  const auto value = reinterpret_cast<std::uintptr_t>(hwnd) & ~std::uintptr_t{1};
  hwnd = reinterpret_cast<HWND>(value);
  WindowSystem& ws = Windows();
  std::wstring remote_class;
  std::wstring remote_title;
  NativeWindowId native = 0;
  bool activate_own = false;
  bool screen_changed = false;
  RECT area{};
  std::shared_ptr<Desktop> desktop;
  {
    std::lock_guard lock(ws.mutex);
    Window* window = ws.FindLocked(hwnd);
    if (window == nullptr) return FALSE;
    desktop = ws.desktop;
    // The lock covers only the choice among three cases: a desktop window, another copy's window,
    // or one of ours. Requests to the desktop or the other process follow after its release, from
    // the copied values.
    if (window->native != 0) {
      native = window->native;
    } else if (window->remote) {
      remote_class = window->class_name;
      remote_title = window->title;
    } else {
      const std::size_t z_before = ws.ZIndexLocked(window);
      ws.RaiseLocked(window);
      ws.foreground = window->id;
      // A window already on top of its band keeps its index, so nothing is recomposed.
      screen_changed = window->visible && z_before != ws.ZIndexLocked(window);
      area = window->rect;
      // Only a shown window can become the desktop's active one.
      activate_own = window->visible && window->owner != nullptr;
    }
  }
  if (native != 0) return desktop != nullptr && desktop->Activate(native) ? TRUE : FALSE;
  if (!remote_class.empty()) {
    return ws.rendezvous->Ask(InstanceRequest::kBringToFront, remote_class, remote_title.c_str())
               ? TRUE
               : FALSE;
  }
  if (activate_own && desktop != nullptr) desktop->ActivateOwnWindow();
  if (screen_changed) ws.ScreenChanged(area);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  WindowSystem& ws = Windows();
  NativeWindowId native = 0;
  std::shared_ptr<Desktop> desktop;
  {
    std::lock_guard lock(ws.mutex);
    const Window* window = ws.FindLocked(hwnd);
    if (window == nullptr) return FALSE;
    // Own windows and rendezvous records count as existing while they are in the table. For a
    // desktop window the desktop is asked, as the record may outlast the window.
    if (window->native == 0) return TRUE;
    native = window->native;
    desktop = ws.desktop;
  }
  return desktop != nullptr && desktop->Exists(native) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_PAINT) {
    // Painting nothing validates the window, as BeginPaint and EndPaint around no drawing would.
    WindowSystem& ws = Windows();
    std::lock_guard lock(ws.mutex);
    if (Window* window = ws.FindLocked(hwnd)) window->invalid = false;
  } else if (msg == WM_CLOSE) {
    // Outside the paint branch's lock, since DestroyWindow takes `mutex` and sends WM_DESTROY.
    DestroyWindow(hwnd);
  }
  return 0;
}

// Returns the previous value. 0 can mean an unknown window, an index other than GWLP_USERDATA, or
// simply that 0 was stored.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  Window* window = ws.FindLocked(hwnd);
  if (window == nullptr || index != GWLP_USERDATA) return 0;
  return std::exchange(window->user_data, value);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  const Window* window = ws.FindLocked(hwnd);
  return window != nullptr && index == GWLP_USERDATA ? window->user_data : 0;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  // The whole window is repainted whatever part was named: the app always paints it all.
  WindowSystem& ws = Windows();
  std::lock_guard lock(ws.mutex);
  Window* window = ws.FindLocked(hwnd);
  if (window == nullptr || window->owner == nullptr) return FALSE;
  window->invalid = true;
  // The owner may be asleep waiting for messages and would not notice the flag until something
  // else woke it.
  ws.WakeLocked(window->owner);
  return TRUE;
}
