#pragma once
// A stand-in for the main window: records the frame-ready and device-key messages the link
// sends, with the key code and the time at that moment.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/platform.h"

struct App;

struct ReceivedMessage {
  UINT message;
  std::uint8_t key_code;  // KeyCode when the message arrived
  std::int64_t time_ms;
  int probe;  // what the test's probe returned at that moment, else 0
};

class RecordingWindow {
 public:
  // Creates the window on the calling thread and makes it the app's main window.
  explicit RecordingWindow(App& app);
  ~RecordingWindow();
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  HWND window() const { return window_; }
  // Key codes of the device-key messages, in order.
  std::vector<std::uint8_t> KeyCodes() const;
  int FrameReadyCount() const;

  std::vector<ReceivedMessage> received;
  // Evaluated at every recorded message; may also act, as the UI thread's handler would.
  std::function<int(UINT message)> probe;

 private:
  static LRESULT Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  App& app_;
  HWND window_ = nullptr;
};
