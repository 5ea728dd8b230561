/*
 * Sets up the disk-read class and the box link, then dispatches this thread's messages until
 * WM_QUIT; a failed step returns 0 without SignalStarted.
 */
#include "shell/device_thread.h"

#include "app/app.h"
#include "link/start_link.h"

DWORD WINAPI DeviceThreadEntry(LPVOID param) {
  App& app = *static_cast<App*>(param);
  if (RegisterDiskReadClass() == 0) return 0;
  if (StartLink(app) == nullptr) return 0;
  // Reported only once the box has been found.
  SignalStarted(0);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0)) DispatchMessageW(&message);
  return static_cast<DWORD>(message.wParam);
}
