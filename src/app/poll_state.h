#pragma once
// State of the device thread's poll cycle, and the values it shares with the UI thread.

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

struct PollState {
  HWND hidden_window = nullptr;
  std::uint32_t IdlePollCount = 0;
  alignas(512) std::uint8_t PollBuffer[5120] = {};
  // Shared with the UI thread.
  std::atomic<int> page_polling{0};  // 1 = full polling
  std::atomic<std::uint32_t> repaint_counter{0};
  std::atomic<std::uint8_t> KeyCode{0};
};
