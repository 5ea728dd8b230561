#pragma once
// The link to the interface box: the open device, whether it answers, its version, and the
// discovery failures since the link started.

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

inline constexpr DWORD kSignatureSector = 597;
inline constexpr DWORD kMailboxSector = 629;

using SectorRequest = SG_REQ;

struct LinkState {
  HANDLE BoxHandle = INVALID_HANDLE_VALUE;
  int LinkUp = 0;
  std::atomic<std::uint8_t> BoxVersion{0};  // read by the UI thread's painting
  std::uint32_t DiscoveryFailures = 0;
  SectorRequest request{};
  DWORD returned_bytes = 0;
  alignas(512) std::uint8_t signature[512] = {};
};
