#pragma once
// Test helpers for anything that runs on the platform layer: a fresh platform with the
// virtual clock per test, and a window class that records what its windows receive.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"

// Virtual clock, and a rendezvous namespace of this process alone ("test-<pid>") so tests
// running in parallel never see each other's windows.
host::Options VirtualClockOptions();

// A fresh platform with the virtual clock for each test.
class PlatformTest : public ::testing::Test {
 protected:
  host::Platform platform_{VirtualClockOptions()};
};

// One message as a window procedure received it.
struct ReceivedMessage {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const ReceivedMessage&) const = default;
};
void PrintTo(const ReceivedMessage& m, std::ostream* os);

// A registered window class whose procedure records every message, in order, for all its
// windows (from any thread), then lets a handler answer it or passes it to DefWindowProcW.
// Register it after the platform exists; one object per class name.
class RecordingClass {
 public:
  // Returns a result to answer the message, or nothing for DefWindowProcW.
  using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  explicit RecordingClass(std::wstring name = L"RecordingWindow");
  ATOM atom() const { return atom_; }
  const std::wstring& name() const { return name_; }

  // Creates a window of this class on the calling thread.
  HWND Create(LPCWSTR title, RECT rect = {0, 0, 800, 480}, DWORD style = 0);
  void SetHandler(Handler handler);

  std::vector<ReceivedMessage> Received() const;
  // Just the message numbers, for order checks; without WM_PAINT when asked.
  std::vector<UINT> Messages(bool with_paint = true) const;
  // Which window got which message, in order.
  std::vector<std::pair<HWND, UINT>> WindowMessages() const;
  void Clear();

 private:
  static LRESULT Procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  std::wstring name_;
  ATOM atom_ = 0;
  mutable std::mutex mutex_;
  std::vector<ReceivedMessage> received_;
  Handler handler_;
};
