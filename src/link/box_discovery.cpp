/*
 * Looks for the box by opening each device name in turn and comparing its signature sector.
 * DiscoverBox makes one pass and reports through the LinkState, where the open handle and LinkUp
 * change together; ReconnectBox repeats passes after a link is lost. Both block the calling
 * thread.
 */
#include "link/box_discovery.h"

#include <cstring>

#include "app/journal_topics.h"
#include "link/box_signature.h"
#include "link/sector_transfer.h"

namespace {

// The order is the search order, and an entry's index also selects its journal topic and, plus
// one, its device description.
constexpr LPCWSTR kDeviceNames[] = {L"DSK1:", L"DSK2:", L"DSK3:", L"DSK4:", L"DSK5:"};
constexpr DWORD kReconnectWaitMs = 200;
constexpr std::uint32_t kMaxRetriedFailures = 31;

void CloseBox(LinkState& link) {
  if (link.BoxHandle != INVALID_HANDLE_VALUE) CloseHandle(link.BoxHandle);
  // Resetting the handle makes a second call harmless, so callers need not know whether a device
  // is open.
  link.BoxHandle = INVALID_HANDLE_VALUE;
}

}  // namespace

void DiscoverBox(LinkState& link) {
  link.devices_opened = 0;
  for (int index = 0; index < kDeviceCount; ++index) {
    const LPCWSTR name = kDeviceNames[index];
    const int topic = kJournalFirstDevice + index;
    CloseBox(link);
    link.BoxHandle =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::memset(link.signature, 0, sizeof(link.signature));
    // A failed read leaves zeros, which cannot match; neither result is looked at.
    if (link.BoxHandle != INVALID_HANDLE_VALUE) {
      TransferSectors(link, DISK_IOCTL_READ, kSignatureSector, 1, link.signature, kSectorBytes);
    }
    link.LinkUp = 0;
    if (SignatureMatches(link.signature)) {
      link.LinkUp = 1;
      // A match leaves only '1' or '2' here, so BoxVersion is set every time: '1' gives 0 and '2'
      // gives 1.
      const std::uint8_t digit = link.signature[kSignatureVersionByte];
      if (digit == '1') link.BoxVersion = 0;
      if (digit == '2') link.BoxVersion = 1;
      JournalState(topic, kDeviceWithBox, nullptr);
      JournalState(kJournalBoxSearch, FoundBoxState(index, link.BoxVersion),
                   "box found on DSK%d: (%s), version %c", index + 1, DeviceDescription(index + 1),
                   digit);
      return;
    }
    if (link.BoxHandle != INVALID_HANDLE_VALUE) {
      // Counts devices that opened but are not the box; the start-up wait uses it to choose its
      // journal message.
      ++link.devices_opened;
      JournalState(topic, kDeviceWithoutSignature,
                   "DSK%d: (%s) has no box signature in sector %u; passed over", index + 1,
                   DeviceDescription(index + 1), static_cast<unsigned>(kSignatureSector));
    } else {
      JournalState(topic, kDeviceAbsent, nullptr);
    }
    CloseBox(link);
    link.LinkUp = 0;
  }
}

void ReconnectBox(LinkState& link) {
  CloseBox(link);
  Sleep(kReconnectWaitMs);
  link.LinkUp = 0;
  do {
    DiscoverBox(link);
    if (link.LinkUp == 0) {
      // The count carries over between calls, and failed passes of the start-up wait add to it.
      // After 40 of those, a reconnect makes a single pass and returns even if the box is still
      // missing.
      ++link.DiscoveryFailures;
      JournalState(kJournalBoxSearch, kBoxLost, "box lost; looking for it on DSK1: to DSK5:");
    }
    Sleep(kReconnectWaitMs);
  } while (link.LinkUp == 0 && link.DiscoveryFailures < kMaxRetriedFailures);
}
