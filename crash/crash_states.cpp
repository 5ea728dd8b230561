/*
 * Lists the disk contents a crash could leave behind, given a recorded sequence of writes and
 * flushes. Flushes split the writes into epochs: everything before the current epoch is on disk,
 * while any part of the epoch itself may be missing. AddEpoch chooses which parts to try, and
 * StateSet turns each choice into a described state and drops repeats. ImageAt then builds the
 * disk for one state from the base image.
 */
#include "crash/crash_states.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

namespace crash {
namespace {

// All subsets are tried for an epoch of at most this many writes (64 states).
constexpr std::size_t kAllSubsetsUpTo = 6;

// A run of writes with no flush between them; `first` counts writes only, not flushes.
struct Epoch {
  std::size_t first;  // index of its first write
  std::size_t count;
};

// Write, write, flush, write gives {0, 2} and {2, 1}. There is at least one epoch, and a flush at
// the end leaves an empty last one.
std::vector<Epoch> Epochs(const std::vector<DiskEvent>& events) {
  std::vector<Epoch> epochs{{0, 0}};
  std::size_t writes = 0;
  for (const DiskEvent& event : events) {
    if (event.flush) {
      epochs.push_back({writes, 0});
    } else {
      ++writes;
      ++epochs.back().count;
    }
  }
  return epochs;
}

// Turns zero-based indices into one-based text: {0, 2, 4} reads "1, 3 and 5".
std::string Numbers(const std::vector<std::size_t>& indices) {
  std::string text;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) text += i + 1 == indices.size() ? " and " : ", ";
    text += std::to_string(indices[i] + 1);
  }
  return text;
}

class StateSet {
 public:
  explicit StateSet(std::size_t total) : total_(total) {}

  // The writes before `epoch` and those of it whose bit is set in `kept` (bit i: the epoch's
  // write i).
  void Add(const Epoch& epoch, const std::vector<bool>& kept, bool returned) {
    CrashState state;
    state.returned = returned;
    for (std::size_t i = 0; i < epoch.first; ++i) state.writes.push_back(i);
    std::vector<std::size_t> lost;
    // With 5 writes, epoch {2, 3} and only its middle one kept, `last` is 4 and the text is "after
    // write 4 of 5, write 3 lost". Write 5 is not called lost, as it may not have been issued yet;
    // once the operation has returned it is.
    std::size_t last = epoch.first;  // one past the last write kept
    for (std::size_t i = 0; i < epoch.count; ++i) {
      if (kept[i]) last = epoch.first + i + 1;
    }
    for (std::size_t i = 0; i < epoch.count; ++i) {
      const std::size_t index = epoch.first + i;
      if (kept[i]) {
        state.writes.push_back(index);
      } else if (index < last || returned) {
        lost.push_back(index);
      }
    }
    // Keeping all of one epoch equals keeping none of the next, so repeats are normal. `returned`
    // is part of the key because the same disk content is a separate case after the return.
    if (!seen_.insert({state.writes, returned}).second) return;
    state.description =
        returned ? "after the operation returned"
                 : "after write " + std::to_string(last) + " of " + std::to_string(total_);
    if (!lost.empty()) {
      state.description +=
          std::string(lost.size() == 1 ? ", write " : ", writes ") + Numbers(lost) + " lost";
    }
    states_.push_back(std::move(state));
  }

  std::vector<CrashState> Take() { return std::move(states_); }

 private:
  const std::size_t total_;
  std::set<std::pair<std::vector<std::size_t>, bool>> seen_;
  std::vector<CrashState> states_;
};

void AddEpoch(StateSet& states, const Epoch& epoch, bool returned, std::mt19937_64& random,
              int random_subsets) {
  const std::size_t m = epoch.count;
  if (m <= kAllSubsetsUpTo) {
    // Each bit pattern is one subset: for m = 2, bits = 2 keeps only the second write. An empty
    // epoch still gives one state.
    for (std::uint32_t bits = 0; bits < (1u << m); ++bits) {
      std::vector<bool> kept(m);
      for (std::size_t i = 0; i < m; ++i) kept[i] = (bits >> i) & 1;
      states.Add(epoch, kept, returned);
    }
    return;
  }
  // In order, then each prefix with one of its writes dropped, then random subsets.
  for (std::size_t k = 0; k <= m; ++k) {
    std::vector<bool> kept(m, false);
    std::fill(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(k), true);
    states.Add(epoch, kept, returned);
    // The prefix's last write is not dropped, since that gives the prefix one shorter, already
    // added. For m = 7 this makes 8 prefixes and 21 drops before the random subsets.
    for (std::size_t drop = 0; drop + 1 < k; ++drop) {
      kept[drop] = false;
      states.Add(epoch, kept, returned);
      kept[drop] = true;
    }
  }
  for (int i = 0; i < random_subsets; ++i) {
    std::vector<bool> kept(m);
    for (std::size_t j = 0; j < m; ++j) kept[j] = (random() & 1) != 0;
    states.Add(epoch, kept, returned);
  }
}

}  // namespace

std::vector<const DiskEvent*> Writes(const std::vector<DiskEvent>& events) {
  std::vector<const DiskEvent*> writes;
  for (const DiskEvent& event : events) {
    if (!event.flush) writes.push_back(&event);
  }
  return writes;
}

std::vector<CrashState> CrashStates(const std::vector<DiskEvent>& events, std::uint64_t seed,
                                    int random_subsets) {
  // One generator serves all epochs in turn, so the same events, seed and subset count give the
  // same states.
  std::mt19937_64 random(seed);
  const std::vector<Epoch> epochs = Epochs(events);
  StateSet states(Writes(events).size());
  for (const Epoch& epoch : epochs) AddEpoch(states, epoch, false, random, random_subsets);
  // Only writes after the last flush can still be lost once the operation has returned. If it
  // ended with a flush, this adds a single state holding every write.
  AddEpoch(states, epochs.back(), true, random, random_subsets);
  return states.Take();
}

std::vector<std::uint8_t> ImageAt(const std::vector<std::uint8_t>& base,
                                  const std::vector<const DiskEvent*>& writes,
                                  const CrashState& state) {
  std::vector<std::uint8_t> image = base;
  // Indices ascend, so a later write to the same offset wins. They refer to the list Writes makes
  // from the same events, and each write must fit inside `base`.
  for (const std::size_t index : state.writes) {
    const DiskEvent& write = *writes[index];
    std::memcpy(image.data() + write.offset, write.data.data(), write.data.size());
  }
  return image;
}

}  // namespace crash
