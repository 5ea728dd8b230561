#pragma once
// The four persisted settings, each 0 or 1, with the copies last loaded or saved.

#include <atomic>

struct Settings {
  // Read by the device thread's compositors, written by the UI thread.
  std::atomic<int> usb_mode{0};
  std::atomic<int> aux_mode{0};
  std::atomic<int> strip_colour{0};
  std::atomic<int> solid_pixels{0};
  int saved_usb_mode = 0;
  int saved_aux_mode = 0;
  int saved_strip_colour = 0;
  int saved_solid_pixels = 0;
};
