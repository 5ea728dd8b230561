#include "panel/panel_steps.h"

#include "panel/messages.h"
#include "shell/app.h"

bool IsInFront(const App& app) { return GetForegroundWindow() == app.main_window; }

void BlankAndHide(App& app) {
  SendMessageW(app.main_window, kBlankMessage, 0, 0);
  ShowWindow(app.main_window, SW_HIDE);
  app.panel.status_packet_counter = 0;
}

void ShowPanel(App& app) {
  ShowWindow(app.main_window, SW_SHOW);
  SetForegroundWindow(app.main_window);
}
