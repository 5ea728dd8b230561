/*
 * Gives tests a platform on the virtual clock and windows that record what they receive. Procedure
 * finds the RecordingClass through the window's user data, appends the message to received_, and
 * only then lets the handler or DefWindowProcW answer it. One mutex guards received_ and handler_,
 * as windows may run on several threads. The windows hold a plain pointer to the object, so it
 * must outlive them.
 */
#include "support/platform_fixture.h"

#include <unistd.h>

#include <ostream>

host::Options VirtualClockOptions() {
  host::Options options;
  options.virtual_clock = true;
  options.instance_namespace = "test-" + std::to_string(getpid());
  return options;
}

void PrintTo(const ReceivedMessage& m, std::ostream* os) {
  *os << "{hwnd " << m.hwnd << ", msg 0x" << std::hex << m.message << ", wparam 0x" << m.wparam
      << ", lparam 0x" << m.lparam << std::dec << "}";
}

RecordingClass::RecordingClass(std::wstring name) : name_(std::move(name)) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = name_.c_str();
  atom_ = RegisterClassW(&wc);
}

HWND RecordingClass::Create(LPCWSTR title, RECT rect, DWORD style) {
  // The object rides in on the creation parameter, which WM_CREATE carries.
  return CreateWindowExW(0, name_.c_str(), title, style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr,
                         this);
}

void RecordingClass::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Returns a copy taken under the lock, so a caller can walk through it while windows go on
// recording.
std::vector<ReceivedMessage> RecordingClass::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<UINT> RecordingClass::Messages(bool with_paint) const {
  std::vector<UINT> messages;
  for (const ReceivedMessage& m : Received()) {
    if (with_paint || m.message != WM_PAINT) messages.push_back(m.message);
  }
  return messages;
}

std::vector<std::pair<HWND, UINT>> RecordingClass::WindowMessages() const {
  std::vector<std::pair<HWND, UINT>> messages;
  for (const ReceivedMessage& m : Received()) messages.emplace_back(m.hwnd, m.message);
  return messages;
}

void RecordingClass::Clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

LRESULT RecordingClass::Procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) SetWindowLongPtrW(hwnd, GWLP_USERDATA, lparam);
  auto* self = reinterpret_cast<RecordingClass*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_CREATE find no object yet and go unrecorded.
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  Handler handler;
  {
    std::lock_guard lock(self->mutex_);
    // Recording before the handler runs keeps the order right: messages the handler itself sends
    // come after this one.
    self->received_.push_back({hwnd, msg, wparam, lparam});
    // The handler is copied here and called without the lock, so it may send messages to these
    // windows or call SetHandler without deadlocking.
    handler = self->handler_;
  }
  if (handler) {
    // The optional is tested, not the value in it, so a handler can answer with 0.
    if (const std::optional<LRESULT> result = handler(hwnd, msg, wparam, lparam)) return *result;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
