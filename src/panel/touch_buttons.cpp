/*
 * Turns touches into command packets, setting changes and display changes. A touch down stores its
 * point and, in full-panel mode, runs the button table on it; a repeat timer runs the table again
 * on the same point until the touch ends. The area hit leaves its id in current_button, which
 * OnTouchUp reads to decide on a release packet and on hiding the window. In strip mode there is
 * no table: the left half hides the window and the rest brings back the full panel.
 */
#include "panel/touch_buttons.h"

#include "app/app.h"
#include "app/messages.h"
#include "link/enqueue_command.h"
#include "mirror/compositors.h"
#include "mirror/surfaces.h"
#include "panel/button_table.h"
#include "panel/glow.h"
#include "panel/panel_steps.h"

namespace {

constexpr int kStripHalfWidth = 160;

// All four edges belong to the area, so a right of 100 and a left of 100 on a neighbour would both
// match x = 100.
bool Contains(const ButtonArea& area, int x, int y) {
  return x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
}

bool InCloseBox(int x, int y) { return x >= 771 && y < 30; }

// Byte 5 of VOL and FILE MENU: 02 when the other button of the pair was pressed last.
std::uint8_t PairByte(int& last_of_pair, int button_id) {
  // Starting from 0, pressing A, A, B, B gives 01, 01, 02, 01: only a change of button yields 02.
  const std::uint8_t value = (last_of_pair != 0 && last_of_pair != button_id) ? 0x02 : 0x01;
  last_of_pair = button_id;
  return value;
}

void QueueTouchPress(App& app, const ButtonArea& area) {
  CommandPacket packet = CommandPacket::WithPrefix(app.panel.prefix_value);
  for (std::size_t i = 0; i < area.bits.size(); ++i) packet.bytes[3 + i] = area.bits[i];
  // Set after the bits are copied, so the copy cannot overwrite the pair's value in byte 5.
  if (area.pair == ButtonPair::kVol) {
    packet.bytes[5] = PairByte(app.panel.last_vol_button, area.button_id);
  } else if (area.pair == ButtonPair::kFileMenu) {
    packet.bytes[5] = PairByte(app.panel.last_file_menu_button, area.button_id);
  }
  EnqueueCommand(app.queue, packet);
}

void ToggleSolidPixels(App& app) {
  app.settings.solid_pixels = Toggled(app.settings.solid_pixels);
  {
    // The lock covers only the composition. It is released before the message is sent, because
    // SendMessageW runs the frame handler before it returns.
    std::lock_guard lock(app.composition_mutex);
    ComposeFullPanel(app);
  }
  SendMessageW(app.main_window, kFrameReadyMessage, 0, 0);
}

void ActOnArea(App& app, const ButtonArea& area) {
  switch (area.action) {
    case AreaAction::kFactoryButton:
      QueueTouchPress(app, area);
      app.panel.current_button = area.button_id;
      break;
    case AreaAction::kNavi:
      app.poll.page_polling = 0;
      app.panel.current_button = area.button_id;
      break;
    case AreaAction::kAuxCell:
      app.settings.aux_mode = Toggled(app.settings.aux_mode);
      app.panel.current_button = area.button_id;
      SendMessageW(app.main_window, kFrameReadyMessage, 0, 0);
      app.poll.repaint_counter = 0;
      break;
    case AreaAction::kUsbCell:
      app.settings.usb_mode = Toggled(app.settings.usb_mode);
      app.panel.current_button = area.button_id;
      SendMessageW(app.main_window, kFrameReadyMessage, 0, 0);
      app.poll.repaint_counter = 0;
      // Makes OnStatusTimer send its packets again, now that the mode is 0.
      if (app.settings.usb_mode == 0) app.panel.status_packet_counter = 0;
      break;
    case AreaAction::kScreen:
      // Once this leaves full-panel mode, the repeat timer no longer runs the table, so a held
      // touch does not switch straight back.
      SwitchDisplayMode(app);
      break;
    case AreaAction::kScreenCell:
      app.panel.current_button = area.button_id;
      break;
    case AreaAction::kDisplayWindow:
      ToggleSolidPixels(app);
      break;
  }
}

void StoreTouchPoint(App& app, LPARAM point) {
  // The low half is x and the high half y: 0x001D0303 gives x 771 and y 29, which lies in the
  // close box.
  app.panel.touch_x = LOWORD(static_cast<std::uintptr_t>(point));
  app.panel.touch_y = HIWORD(static_cast<std::uintptr_t>(point));
}

}  // namespace

void TouchHitTest(App& app, HDC dc) {
  const int x = app.panel.touch_x;
  const int y = app.panel.touch_y;
  // Every area that holds the point acts, in table order, whatever the earlier ones did.
  for (const ButtonArea& area : ButtonAreas()) {
    if (Contains(area, x, y)) ActOnArea(app, area);
  }
  DrawPressedGlow(app, dc);
  // Comes after the glow, since the surfaces are gone once this has run.
  if (InCloseBox(x, y)) {
    ReleaseSurfaces(app);
    PostQuitMessage(0);
  }
}

void OnTouchDown(App& app, LPARAM point) {
  if (app.panel.standby != 0) {
    // A touch in standby only wakes the panel; its point is not kept.
    WakeFromStandby(app);
  } else {
    StoreTouchPoint(app, point);
    HDC dc = GetDC(app.main_window);
    if (app.panel.display_mode == kFullPanelMode) {
      TouchHitTest(app, dc);
    } else if (app.panel.touch_x < kStripHalfWidth) {
      app.poll.page_polling = 0;
      if (IsInFront(app)) BlankAndHide(app);
    } else {
      app.panel.display_mode = kFullPanelMode;
      SendMessageW(app.main_window, WM_PAINT, 0, 0);
      app.poll.repaint_counter = 0;
    }
    ReleaseDC(app.main_window, dc);
  }
  SetTimer(app.main_window, kTouchRepeatTimer, kTouchRepeatMs, nullptr);
}

// While a factory button is held, each pass queues another press packet, about every 270 ms.
void OnTouchRepeatTimer(App& app) {
  KillTimer(app.main_window, kTouchRepeatTimer);
  if (app.panel.display_mode == kFullPanelMode) {
    HDC dc = GetDC(app.main_window);
    TouchHitTest(app, dc);
    ReleaseDC(app.main_window, dc);
  }
  SetTimer(app.main_window, kTouchRepeatTimer, kTouchRepeatMs, nullptr);
}

void OnTouchUp(App& app, LPARAM point) {
  KillTimer(app.main_window, kTouchRepeatTimer);
  StoreTouchPoint(app, point);
  const int button = app.panel.current_button;
  // 0 means that no button is current, so there is nothing to release.
  if (button != 0 && button != 27) {
    CommandPacket release = CommandPacket::WithPrefix(0x00);
    EnqueueCommand(app.queue, release);
  }
  // Hiding waits for the end of the touch and follows the queued release packet.
  if (button == 25 && IsInFront(app)) BlankAndHide(app);
  if (app.panel.display_mode == kFullPanelMode) {
    HDC dc = GetDC(app.main_window);
    DrawReleasedGlow(app, dc);
    ReleaseDC(app.main_window, dc);
  }
}
