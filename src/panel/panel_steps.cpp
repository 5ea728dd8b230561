/*
 * Changes what the main window shows by sending messages to its own procedure. SendMessageW
 * returns only after the message is handled, so paint, pause and frame run strictly in that order.
 */
#include "panel/panel_steps.h"

#include "app/app.h"
#include "app/messages.h"

namespace {
// Between the repaint of the window and the frame that follows it.
constexpr DWORD kRepaintPauseMs = 50;
}  // namespace

bool IsInFront(const App& app) { return GetForegroundWindow() == app.main_window; }

void BlankAndHide(App& app) {
  // Must come before the hide, so the dark texture is drawn while the window is still visible.
  SendMessageW(app.main_window, kBlankMessage, 0, 0);
  ShowWindow(app.main_window, SW_HIDE);
  app.panel.status_packet_counter = 0;
}

void ShowPanel(App& app) {
  ShowWindow(app.main_window, SW_SHOW);
  SetForegroundWindow(app.main_window);
}

void SwitchDisplayMode(App& app) {
  PanelState& panel = app.panel;
  panel.display_mode = panel.display_mode == kFullPanelMode ? kStripMode : kFullPanelMode;
  SendMessageW(app.main_window, WM_PAINT, 0, 0);
  Sleep(kRepaintPauseMs);
  SendMessageW(app.main_window, kFrameReadyMessage, 0, 0);
  app.poll.repaint_counter = 0;
}

void WakeFromStandby(App& app) {
  app.panel.standby = 0;
  SendMessageW(app.main_window, WM_PAINT, 0, 0);
  Sleep(kRepaintPauseMs);
  SendMessageW(app.main_window, kFrameReadyMessage, 0, 0);
}
