#pragma once
// The disk states a power cut can leave while an operation runs, from the writes and flushes
// it sent, as file-system crash testers build them: the cut comes after any write; what was
// written before the last flush is on the disk, and of the writes since that flush any may
// be lost (a card, like a disk cache, may write them in any order).

#include <cstdint>
#include <string>
#include <vector>

#include "crash/recording_disk.h"

namespace crash {

struct CrashState {
  // The writes on the disk, as indices into the operation's writes, in the order sent.
  std::vector<std::size_t> writes;
  // The operation had returned: its effect must be there.
  bool returned = false;
  // "after write 7 of 12", "after write 7 of 12, writes 5 and 6 lost", "after the save".
  std::string description;
};

// The writes of `events` (flushes left out), numbered from 1 in the descriptions.
std::vector<const DiskEvent*> Writes(const std::vector<DiskEvent>& events);

// Every state after each write, every subset of the writes since the last flush where there
// are few of them, and otherwise each one dropped and `random_subsets` drawn from `seed`;
// then the states once the operation had returned (all that was flushed, any of the rest).
std::vector<CrashState> CrashStates(const std::vector<DiskEvent>& events, std::uint64_t seed,
                                    int random_subsets = 24);

// `base` with the writes of `state` applied in order.
std::vector<std::uint8_t> ImageAt(const std::vector<std::uint8_t>& base,
                                  const std::vector<const DiskEvent*>& writes,
                                  const CrashState& state);

}  // namespace crash
