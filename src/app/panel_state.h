#pragma once
// The control panel's UI state: display mode, standby, status packets, touches and keys.

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

inline constexpr std::uint8_t kFullPanelMode = 1;
inline constexpr std::uint8_t kStripMode = 0;

struct PanelState {
  std::atomic<std::uint8_t> display_mode{kFullPanelMode};  // read by the device thread
  std::uint8_t drawn_mode = kFullPanelMode;
  std::uint8_t standby = 0;
  std::uint32_t status_packet_counter = 0;
  // Cleared by the link start-up on the device thread, set by timer 1 on the UI thread.
  std::atomic<std::uint8_t> remembered_aux_bit{0};  // 0x04 or 0
  std::atomic<std::uint8_t> remembered_usb_bit{0};  // 0x08 or 0
  HWND navigation_window = nullptr;

  // Touches.
  std::uint16_t touch_x = 0;
  std::uint16_t touch_y = 0;
  int current_button = 0;
  int last_vol_button = 0;
  int last_file_menu_button = 0;
  std::uint8_t prefix_value = 0;

  // Device keys.
  std::uint8_t previous_key_code = 0;
  std::uint8_t navigation_in_front = 0;
};
