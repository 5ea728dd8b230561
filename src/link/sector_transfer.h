#pragma once
// One block transfer with the box through the link's shared request.

#include <cstdint>

#include "app/link_state.h"

// Reads (DISK_IOCTL_READ) or writes (DISK_IOCTL_WRITE) `count` sectors from `start` of the
// open box. The call's success is the result; the bytes moved land in link.returned_bytes.
BOOL TransferSectors(LinkState& link, DWORD code, DWORD start, DWORD count, std::uint8_t* buffer,
                     DWORD length);
