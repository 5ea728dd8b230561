/*
 * Creates a real window, makes it the app's main window and logs the two link messages that reach
 * its procedure. The procedure finds its object through the window's user data, runs the test's
 * probe and then appends the message with the current key code and time.
 */
#include "link/recording_window.h"

#include "app/app.h"
#include "app/messages.h"
#include "platform/host.h"

namespace {
constexpr LPCWSTR kClassName = L"LinkTestMain";
}  // namespace

RecordingWindow::RecordingWindow(App& app) : app_(app) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = Procedure;
  window_class.lpszClassName = kClassName;
  RegisterClassW(&window_class);  // once per platform; a repeat is refused harmlessly
  window_ = CreateWindowExW(0, kClassName, L"main", WS_BORDER, 0, 0, 800, 480, nullptr, nullptr,
                            nullptr, nullptr);
  // Messages sent while CreateWindowExW runs arrive before this pointer is set; Procedure sees
  // null and leaves them to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  app.main_window = window_;
}

RecordingWindow::~RecordingWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

std::vector<std::uint8_t> RecordingWindow::KeyCodes() const {
  std::vector<std::uint8_t> codes;
  for (const ReceivedMessage& m : received) {
    if (m.message == kDeviceKeyMessage) codes.push_back(m.key_code);
  }
  return codes;
}

int RecordingWindow::FrameReadyCount() const {
  int count = 0;
  for (const ReceivedMessage& m : received) count += m.message == kFrameReadyMessage;
  return count;
}

LRESULT RecordingWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || (message != kDeviceKeyMessage && message != kFrameReadyMessage)) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // The probe runs before the entry is added, so a change it makes to KeyCode would show in the
  // record.
  int probe = self->probe ? self->probe(message) : 0;
  self->received.push_back({message, self->app_.poll.KeyCode.load(), host::NowMs(), probe});
  return 0;
}
