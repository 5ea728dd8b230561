/*
 * Brings the device thread's link up and hands it over to the poll timer. StartLink creates a
 * hidden window, blocks until discovery finds the box, sends four start-up packets through the
 * command queue and arms the timer last. From then on DiskReadWndProc turns each timer message
 * into a poll tick. The window must come first, since the ticks use it to re-arm the timer.
 */
#include "link/start_link.h"

#include <cstddef>
#include <cstdio>

#include "app/app.h"
#include "app/journal_topics.h"
#include "link/box_discovery.h"
#include "link/command_transmission.h"
#include "link/enqueue_command.h"
#include "link/poll_tick.h"

namespace {

constexpr LPCWSTR kDiskReadClass = L"DiskRead";
constexpr DWORD kDiscoveryWaitMs = 200;
// After this long without a device to open at start-up, the journal says what to check.
constexpr DWORD kLongWaitMs = 60'000;
constexpr std::size_t kDeviceListSize = 1024;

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
  // Sends one packet, the oldest, which need not be the one just queued. With two UI packets
  // waiting, the first two calls send those, and the start-up packets left over go out with later
  // poll ticks.
  SendQueuedCommand(app);
  if (pause_ms != 0) Sleep(pause_ms);
}

// The devices discovery looks at on this machine, "/dev/panel-box, /dev/panel-box2" say, as
// far as they fit into `text`.
void DescribeDevices(char* text, std::size_t size) {
  std::size_t length = 0;
  text[0] = '\0';
  for (int number = 1; number <= kDeviceCount && length < size; ++number) {
    const char* description = DeviceDescription(number);
    if (description[0] == '\0') continue;
    const int added =
        std::snprintf(text + length, size - length, "%s%s", length == 0 ? "" : ", ", description);
    // snprintf returns the length it wanted to write, so a cut-off text takes `length` to `size`
    // or beyond. The loop condition then stops before `size - length` could wrap.
    if (added > 0) length += static_cast<std::size_t>(added);
  }
}

void WaitForBox(LinkState& link) {
  const DWORD start = GetTickCount();
  do {
    DiscoverBox(link);
    if (link.LinkUp == 0) {
      ++link.DiscoveryFailures;
      // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
      // 0x00000100 is 0x200, or 512 ms. A device that opened without a signature keeps the
      // ordinary waiting message, because the long one says that none could be opened.
      if (link.devices_opened == 0 && GetTickCount() - start > kLongWaitMs) {
        char devices[kDeviceListSize];
        DescribeDevices(devices, sizeof(devices));
        JournalState(kJournalBoxSearch, kBoxLongAwaited,
                     "no box after a minute: none of %s exists or can be opened (no box "
                     "plugged in, or not recognised)",
                     devices);
      } else {
        JournalState(kJournalBoxSearch, kBoxWaiting, "waiting for the box on DSK1: to DSK5:");
      }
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
  // Stored only once the window exists, so messages sent during its creation arrive before the
  // pointer is there; WM_CREATE is answered without it.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&app));
  ShowWindow(window, SW_HIDE);
  app.poll.hidden_window = window;

  // Starts the failure count afresh; the wait below adds to it, and ReconnectBox goes on from
  // there.
  app.link.DiscoveryFailures = 0;
  app.link.LinkUp = 0;
  WaitForBox(app.link);

  SendStartupPacket(app, StartupPacket(0x33, 0x00, 0x00), 100);
  SendStartupPacket(app, StartupPacket(0x00, 0x01, 0x12), 100);
  // Cleared before the next packet and its 300 ms pause, so that a bit found set afterwards was
  // set in the meantime. The last packet then carries it; with the bit still 0 it repeats the
  // packet before it.
  app.panel.remembered_aux_bit = 0;
  app.panel.remembered_usb_bit = 0;
  SendStartupPacket(app, StartupPacket(0x00, 0x03, 0x01), 300);
  // The UI's status packet may have set the aux bit again during the pause.
  app.panel.remembered_usb_bit = 0;
  SendStartupPacket(
      app,
      StartupPacket(0x00, 0x03, static_cast<std::uint8_t>(0x01 | app.panel.remembered_aux_bit)), 0);

  // Armed after the start-up packets so that no tick's transfer comes between them. This first
  // interval applies once, as each tick sets its own.
  SetTimer(window, kPollTimerId, kFirstPollMs, nullptr);
  return window;
}

LRESULT CALLBACK DiskReadWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
    case kDiskReadIdleMessage:
      return 0;
    case WM_TIMER:
      // Without an App behind the window, the tick is dropped and the message still counts as
      // handled.
      if (App* app = AppOf(window)) RunPollTick(*app);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}
