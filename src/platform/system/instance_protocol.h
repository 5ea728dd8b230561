#pragma once
// What copies of the program say to each other through a single-instance socket: one
// request (a header, then the title in wide characters), answered by one byte, '1' or '0'.
// Each side believes only a peer that runs as the same user.

#include <sys/types.h>

#include <chrono>
#include <cstdint>

enum class InstanceRequest : char { kFind = 'F', kBringToFront = 'B' };

struct InstanceRequestHeader {
  char op;
  char has_title;
  std::uint32_t length;  // of the title, in wide characters
};
inline constexpr std::uint32_t kMaxInstanceTitle = 1024;

// How long either side waits for the other in one exchange; a hung or stalled peer must not
// hang a copy.
inline constexpr std::chrono::milliseconds kInstanceExchangeTimeout{2000};

// The effective user id of the process at the other end of a connected Unix socket (as it
// was when that end connected or listened); false when the kernel does not say.
bool PeerUserId(int fd, uid_t* uid);
