#include "link/poll_tick.h"

#include "app/app.h"
#include "app/messages.h"
#include "link/box_discovery.h"
#include "link/command_transmission.h"
#include "link/sector_transfer.h"
#include "mirror/frame_pass.h"

namespace {

constexpr DWORD kFrameBytes = kFrameSectors * kSectorBytes;
// One byte short of the request still counts as a whole read.
constexpr DWORD kStatusReadMinimum = kSectorBytes - 1;
constexpr DWORD kFrameReadMinimum = kFrameBytes - 1;
constexpr std::size_t kKeyCodeByte = 506;
constexpr std::size_t kRowIdBytes = 508;
constexpr std::size_t kRowsPerSector = 3;
constexpr std::size_t kRowBytes = 160;

void DeliverKeyCode(App& app, std::uint8_t key_code) {
  app.poll.KeyCode.store(key_code, std::memory_order_relaxed);
  SendMessageW(app.main_window, kDeviceKeyMessage, 0, 0);
}

// The one-sector status read; a failed or short one runs the reconnect.
void ReadStatus(App& app) {
  app.link.returned_bytes = 0;
  BOOL ok = TransferSectors(app.link, DISK_IOCTL_READ, kMailboxSector, 1, app.poll.PollBuffer,
                            kSectorBytes);
  if (!ok || app.link.returned_bytes < kStatusReadMinimum) {
    ReconnectBox(app.link);
    return;
  }
  std::uint8_t key_code = app.poll.PollBuffer[kKeyCodeByte];
  if (key_code != 0) DeliverKeyCode(app, key_code);
}

// Each sector once, in order: its key code first, then its three page rows.
void HandleFrameSectors(App& app) {
  for (DWORD k = 0; k < kFrameSectors; ++k) {
    const std::uint8_t* sector = app.poll.PollBuffer + k * kSectorBytes;
    if (sector[kKeyCodeByte] != 0) DeliverKeyCode(app, sector[kKeyCodeByte]);
    for (std::size_t row = 0; row < kRowsPerSector; ++row) {
      StorePageRow(app, sector[kRowIdBytes + row], sector + row * kRowBytes);
    }
  }
}

void ReadFrame(App& app) {
  if (app.link.BoxHandle == INVALID_HANDLE_VALUE) {
    ReconnectBox(app.link);
    return;
  }
  app.link.returned_bytes = 0;
  BOOL ok = TransferSectors(app.link, DISK_IOCTL_READ, kMailboxSector, kFrameSectors,
                            app.poll.PollBuffer, kFrameBytes);
  if (!ok || app.link.returned_bytes < kFrameReadMinimum) {
    ReconnectBox(app.link);
    return;
  }
  HandleFrameSectors(app);
}

// Whether the status read just done asks for the page rows. The flag is read from the buffer
// as it is, even after a failed status read.
bool FrameReadDue(App& app) {
  bool page_data = app.poll.PollBuffer[kPageDataFlagByte] != 0;
  if (!page_data) ++app.poll.IdlePollCount;
  if (app.poll.IdlePollCount >= kIdleReadsPerFrameRead) {
    app.poll.IdlePollCount = 0;
    return true;
  }
  return page_data;
}

// The display mode is read at the re-arm, the polling mode at the start of the tick.
UINT PollInterval(const App& app, bool full_polling) {
  if (!full_polling) return kStatusOnlyPollMs;
  return app.panel.display_mode.load(std::memory_order_relaxed) == kStripMode ? kStripPollMs
                                                                              : kFullPanelPollMs;
}

}  // namespace

void RunPollTick(App& app) {
  HWND window = app.poll.hidden_window;
  KillTimer(window, kPollTimerId);
  bool full_polling = app.poll.page_polling.load(std::memory_order_relaxed) == 1;
  if (app.link.LinkUp != 1) {
    ReconnectBox(app.link);
  } else if (full_polling) {
    ReadStatus(app);
    if (FrameReadDue(app)) ReadFrame(app);
  } else {
    ReadStatus(app);
  }
  // The lost-link path re-arms as well: a link lost by a failed write must come back and
  // keep polling, not leave the timer cancelled.
  SetTimer(window, kPollTimerId, PollInterval(app, full_polling), nullptr);

  if (app.queue.Count() != 0) SendQueuedCommand(app);

  std::uint32_t ticks = app.poll.repaint_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  if (ticks >= kRepaintTicks) SendMessageW(app.main_window, kFrameReadyMessage, 0, 0);
}
