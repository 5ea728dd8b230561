#pragma once
// The application object: owns the state of every subsystem. Both window procedures reach it
// through their window's GWLP_USERDATA; a test makes a fresh one.

#include <atomic>
#include <mutex>

#include "app/back_buffer.h"
#include "app/command_queue.h"
#include "app/frame_composition.h"
#include "app/frame_dib.h"
#include "app/lcd_page_buffer.h"
#include "app/link_state.h"
#include "app/mirror_mask.h"
#include "app/panel_state.h"
#include "app/poll_state.h"
#include "app/settings.h"
#include "app/skin_set.h"
#include "app/status_line.h"
#include "platform/platform.h"

struct App {
  HINSTANCE module = nullptr;
  HWND main_window = nullptr;
  wchar_t title[100] = {};
  wchar_t class_name[100] = {};

  SkinSet skin;
  BackBuffer back_buffer;
  FrameDib background_frame;
  FrameDib composed_frame;
  // A frame pass with its composition on the device thread, a composition on the UI thread,
  // and the release of the frames at shutdown never overlap.
  std::mutex composition_mutex;
  FrameComposition composition;  // under composition_mutex
  // Set once the surfaces are released (window destruction, close box): from then on no
  // handler draws or composes.
  std::atomic<bool> surfaces_released{false};

  LinkState link;
  CommandQueue queue;
  PollState poll;
  LcdPageBuffer pages;
  MirrorMask mask;
  PanelState panel;
  StatusLine status_line;
  Settings settings;
};

// The app that `window` belongs to (set right after the window is created).
inline App* AppOf(HWND window) {
  return reinterpret_cast<App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}
