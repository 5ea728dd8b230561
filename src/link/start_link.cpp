#include "link/start_link.h"

#include "app/app.h"
#include "app/journal_topics.h"
#include "link/box_discovery.h"
#include "link/command_transmission.h"
#include "link/enqueue_command.h"
#include "link/poll_tick.h"

namespace {

constexpr LPCWSTR kDiskReadClass = L"DiskRead";
constexpr DWORD kDiscoveryWaitMs = 200;

// Start-up packets: A5 E3 00, then bytes 3 to 11.
CommandPacket StartupPacket(std::uint8_t byte5, std::uint8_t group, std::uint8_t sub_code) {
  CommandPacket packet = CommandPacket::WithPrefix(0x00);
  packet.bytes[5] = byte5;
  packet.bytes[9] = group;
  packet.bytes[10] = sub_code;
  packet.bytes[11] = 0x30;
  return packet;
}

// Each start-up packet goes through the queue: whatever the UI queued while the box was
// awaited goes out first.
void SendStartupPacket(App& app, const CommandPacket& packet, DWORD pause_ms) {
  EnqueueCommand(app, packet);
  SendQueuedCommand(app);
  if (pause_ms != 0) Sleep(pause_ms);
}

void WaitForBox(LinkState& link) {
  do {
    DiscoverBox(link);
    if (link.LinkUp == 0) {
      ++link.DiscoveryFailures;
      JournalState(kJournalBoxSearch, kBoxWaiting, "waiting for the box on DSK1: to DSK5:");
    }
    Sleep(kDiscoveryWaitMs);
  } while (link.LinkUp != 1);
}

}  // namespace

ATOM RegisterDiskReadClass(WNDPROC procedure) {
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = nullptr;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = kDiskReadClass;
  return RegisterClassW(&window_class);
}

HWND StartLink(App& app) {
  HWND window = CreateWindowExW(0, kDiskReadClass, kDiskReadClass, WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  if (window == nullptr) return nullptr;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&app));
  ShowWindow(window, SW_HIDE);
  app.poll.hidden_window = window;

  app.link.DiscoveryFailures = 0;
  app.link.LinkUp = 0;
  WaitForBox(app.link);

  SendStartupPacket(app, StartupPacket(0x33, 0x00, 0x00), 100);
  SendStartupPacket(app, StartupPacket(0x00, 0x01, 0x12), 100);
  app.panel.remembered_aux_bit = 0;
  app.panel.remembered_usb_bit = 0;
  SendStartupPacket(app, StartupPacket(0x00, 0x03, 0x01), 300);
  // The UI's status packet may have set the aux bit again during the pause.
  app.panel.remembered_usb_bit = 0;
  SendStartupPacket(
      app,
      StartupPacket(0x00, 0x03, static_cast<std::uint8_t>(0x01 | app.panel.remembered_aux_bit)), 0);

  SetTimer(window, kPollTimerId, kFirstPollMs, nullptr);
  return window;
}

LRESULT CALLBACK DiskReadWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
    case kDiskReadIdleMessage:
      return 0;
    case WM_TIMER:
      if (App* app = AppOf(window)) RunPollTick(*app);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}
