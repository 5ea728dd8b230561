#pragma once
// Reads a disk's signature sector as udev's probe and `panel doctor` need it: read-only, past
// the page cache, opening nothing but the disk, and within a time limit. The open and the read
// happen in a child process that is left behind at the deadline: a read stuck in the kernel
// cannot be interrupted, and a thread of the caller's own would keep the caller waiting.

#include <array>
#include <chrono>
#include <cstdint>

#include "app/link_state.h"

struct SignatureRead {
  enum class Outcome {
    kRead,         // `sector` holds the signature sector
    kNotABoxDisk,  // a disk a box cannot be: see `why` and `detail`
    kFailed,       // the open or the read failed: `detail` is its errno
    kLate          // no answer within the limit
  };
  enum class Why { kNone, kOpen, kNotABlockDevice, kSectorSize, kTooSmall, kRead };

  Outcome outcome = Outcome::kLate;
  Why why = Why::kNone;
  // kOpen, kRead: errno; kSectorSize: the disk's logical sector size; kTooSmall: its bytes.
  std::uint64_t detail = 0;
  std::array<std::uint8_t, kSectorBytes> sector{};
};

// The signature sector of `device` (a path), or why there is none.
SignatureRead ReadSignatureWithin(const char* device, std::chrono::milliseconds limit);
