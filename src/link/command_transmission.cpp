#include "link/command_transmission.h"

#include "app/app.h"
#include "link/sector_transfer.h"

int SendQueuedCommand(LinkState& link, CommandQueue& queue) {
  if (link.LinkUp != 1) return 0;
  // Off the queue before the write: a write that fails loses exactly this packet.
  if (!queue.Dequeue(link.command_sector)) return 0;
  if (!TransferSectors(link, DISK_IOCTL_WRITE, kMailboxSector, 1, link.command_sector,
                       kSectorBytes)) {
    link.LinkUp = 0;
    return 0;
  }
  return 1;
}

int SendQueuedCommand(App& app) { return SendQueuedCommand(app.link, app.queue); }
