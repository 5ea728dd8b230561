/*
 * Receives the main window's messages and hands touches, paints, frames and device keys to their
 * handlers, while the status packets, the settings check and blanking are done here. WM_CREATE is
 * answered before the App is looked up, so the status and settings timers start even if the window
 * has no App yet. Each timer handler stops its timer first and sets it again as its last step, so
 * the interval runs from the end of one pass to the start of the next. Handlers that need the
 * surfaces run only while surfaces_released is false.
 */
#include "panel/main_wnd_proc.h"

#include "app/app.h"
#include "app/messages.h"
#include "link/enqueue_command.h"
#include "mirror/drawing_handlers.h"
#include "mirror/surfaces.h"
#include "panel/device_keys.h"
#include "panel/panel_steps.h"
#include "panel/touch_buttons.h"
#include "settings/settings_file.h"

namespace {

constexpr std::uint32_t kStatusPacketsPerReset = 3;
constexpr std::uint32_t kStatusCounterCap = 10;

CommandPacket StatusPacket(std::uint8_t sub_code) {
  CommandPacket packet = CommandPacket::WithPrefix(0x00);
  packet.bytes[9] = 0x03;
  packet.bytes[10] = sub_code;
  packet.bytes[11] = 0x30;
  return packet;
}

// Looks up the navigation window and tells the box, three times after each reset of the
// counter, whether the panel is hidden and how the indicators are set.
void OnStatusTimer(App& app) {
  PanelState& panel = app.panel;
  KillTimer(app.main_window, kStatusTimer);
  panel.navigation_window = FindWindowW(nullptr, L"Atlan");
  // Tested before the increment below, so packets go out at counts 0, 1 and 2. Storing 0, as
  // BlankAndHide does, starts another round.
  const bool counting = panel.status_packet_counter < kStatusPacketsPerReset;
  if (!IsInFront(app)) {
    if (counting) {
      // A mode of 0 sets its bit. With both modes 0 the sub code is 0xA1 | 0x08 | 0x04 = 0xAD;
      // with neither it stays 0xA1.
      panel.remembered_aux_bit = app.settings.aux_mode == 0 ? 0x04 : 0x00;
      panel.remembered_usb_bit = app.settings.usb_mode == 0 ? 0x08 : 0x00;
      EnqueueCommand(app.queue, StatusPacket(static_cast<std::uint8_t>(
                                    0xA1 | panel.remembered_usb_bit | panel.remembered_aux_bit)));
    }
  } else if (app.settings.usb_mode == 0 && counting) {
    panel.remembered_usb_bit = 0x08;
    EnqueueCommand(app.queue, StatusPacket(0xA8));
  }
  // Stopping at 10 keeps a long run from wrapping the counter back below 3, which would send
  // packets again.
  if (panel.status_packet_counter < kStatusCounterCap) ++panel.status_packet_counter;
  SetTimer(app.main_window, kStatusTimer, kStatusTimerMs, nullptr);
}

void OnSettingsTimer(App& app) {
  KillTimer(app.main_window, kSettingsTimer);
  CheckSettingsChanged(app.settings);
  SetTimer(app.main_window, kSettingsTimer, kSettingsTimerMs, nullptr);
}

// Goes through the back buffer, so that it holds the dark texture too and not the last frame.
void OnBlank(App& app) {
  HDC dc = GetDC(app.main_window);
  BitBlt(app.back_buffer.dc, 0, 0, 800, 480, app.skin.Member(kDarkTexture), 0, 0, SRCCOPY);
  BitBlt(dc, 0, 0, 800, 480, app.back_buffer.dc, 0, 0, SRCCOPY);
  ReleaseDC(app.main_window, dc);
}

}  // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    SetTimer(window, kStatusTimer, kStatusTimerMs, nullptr);
    SetTimer(window, kSettingsTimer, kSettingsTimerMs, nullptr);
    return 0;
  }
  App* app = AppOf(window);
  if (app == nullptr) return DefWindowProcW(window, message, wparam, lparam);

  switch (message) {
    case WM_DESTROY:
      ReleaseSurfaces(*app);
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      // Once the surfaces are gone (close box), nothing may draw from them any more.
      if (app->surfaces_released) return DefWindowProcW(window, message, wparam, lparam);
      // Panel steps also send WM_PAINT directly, so this can run without any invalid region.
      PaintMainWindow(*app, window);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == kIgnoredCommand) return 0;
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_TIMER:
      if (wparam == kStatusTimer) {
        OnStatusTimer(*app);
      } else if (wparam == kSettingsTimer) {
        OnSettingsTimer(*app);
      } else if (wparam == kTouchRepeatTimer) {
        OnTouchRepeatTimer(*app);
      }
      return 0;
    case WM_LBUTTONDOWN:
      OnTouchDown(*app, lparam);
      return 0;
    case WM_LBUTTONUP:
      OnTouchUp(*app, lparam);
      return 0;
    case WM_RBUTTONUP:
      return 0;
    case kFrameReadyMessage:
      if (!app->surfaces_released) OnFrameReady(*app, window);
      return 0;
    case kBlankMessage:
      if (!app->surfaces_released) OnBlank(*app);
      return 0;
    case kDeviceKeyMessage:
      OnDeviceKey(*app);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}
