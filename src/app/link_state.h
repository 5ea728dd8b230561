#pragma once
// The link to the interface box: the open device, whether it answers, its version, and the
// discovery failures since the link started.

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

inline constexpr DWORD kSignatureSector = 597;
inline constexpr DWORD kMailboxSector = 629;
inline constexpr DWORD kSectorBytes = 512;

// The request of every block transfer: one scatter/gather buffer.
using SectorRequest = SG_REQ;

// Used by the device thread only, except BoxVersion.
struct LinkState {
  HANDLE BoxHandle = INVALID_HANDLE_VALUE;
  int LinkUp = 0;
  std::atomic<std::uint8_t> BoxVersion{0};  // read by the UI thread's painting
  std::uint32_t DiscoveryFailures = 0;
  SectorRequest request{};
  DWORD returned_bytes = 0;  // bytes moved by the last transfer
  int devices_opened = 0;    // by the last discovery pass, for the operator's journal
  alignas(512) std::uint8_t signature[kSectorBytes] = {};
  // The sector a command packet goes out in; only its first 15 bytes are ever filled.
  alignas(512) std::uint8_t command_sector[kSectorBytes] = {};
};
