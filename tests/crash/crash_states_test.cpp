// The disk states a power cut can leave, from the writes and flushes of an operation.

#include "crash/crash_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace crash {
namespace {

DiskEvent Write(std::uint64_t offset, std::string bytes) {
  return {false, offset, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}
DiskEvent Flush() { return {true, 0, {}}; }

// One line per state: its writes numbered from 1 and run together, then whether the operation had
// returned, so {0, 1, 3} during the operation begins "124: ". The numbers stay readable up to nine
// writes.
std::vector<std::string> Describe(const std::vector<CrashState>& states) {
  std::vector<std::string> lines;
  for (const CrashState& state : states) {
    std::string writes;
    for (std::size_t index : state.writes) writes += std::to_string(index + 1);
    lines.push_back(writes + (state.returned ? " returned: " : ": ") + state.description);
  }
  return lines;
}

TEST(CrashStatesTest, FlushedWritesStayAndAnyOfTheLaterOnesMayBeLost) {
  // The flush is no write and takes no number, hence "of 4" for five events. Writes 1 and 2 come
  // before it, so they are in each state from write 3 on.
  const std::vector<DiskEvent> events = {Write(0, "a"), Write(1, "b"), Flush(), Write(2, "c"),
                                         Write(0, "d")};
  EXPECT_EQ(Describe(CrashStates(events, 1)),
            (std::vector<std::string>{
                ": after write 0 of 4",
                "1: after write 1 of 4",
                "2: after write 2 of 4, write 1 lost",
                "12: after write 2 of 4",
                "123: after write 3 of 4",
                "124: after write 4 of 4, write 3 lost",
                "1234: after write 4 of 4",
                // Once it had returned: what was flushed, and any of the rest.
                "12 returned: after the operation returned, writes 3 and 4 lost",
                "123 returned: after the operation returned, write 4 lost",
                "124 returned: after the operation returned, write 3 lost",
                "1234 returned: after the operation returned",
            }));
}

TEST(CrashStatesTest, ALongRunOfUnflushedWritesIsCutInOrderAndWithEachOneDropped) {
  std::vector<DiskEvent> events;
  for (int i = 0; i < 8; ++i) events.push_back(Write(static_cast<std::uint64_t>(i), "x"));
  const std::vector<CrashState> states = CrashStates(events, 1, 0);
  // Each prefix (9), each prefix with one earlier write dropped (0+0+1+2+...+7 = 28), and
  // the states once returned that are not among them already.
  std::size_t during = 0;
  // Dropping a prefix's last write just gives the shorter prefix, so a prefix of k writes adds k -
  // 1 states, and eight writes give 9 + 28 = 37.
  for (const CrashState& state : states) during += state.returned ? 0 : 1;
  EXPECT_EQ(during, 9u + 28u);
  for (const CrashState& state : states) {
    // Dropping a write must not reorder the others, since a later write may cover an earlier one.
    EXPECT_TRUE(std::is_sorted(state.writes.begin(), state.writes.end()));
  }
}

TEST(CrashStatesTest, AnImageTakesItsWritesInTheOrderSent) {
  const std::vector<DiskEvent> events = {Write(0, "ab"), Flush(), Write(1, "c"), Write(0, "d")};
  // The flush is left out here, so indices 0, 1 and 2 mean "ab", "c" and "d".
  const std::vector<const DiskEvent*> writes = Writes(events);
  const std::vector<std::uint8_t> base = {'-', '-', '-'};
  CrashState state;
  state.writes = {0, 1, 2};
  // Step by step: "ab-", then "ac-" once "c" lands on byte 1, then "dc-".
  EXPECT_EQ(ImageAt(base, writes, state), (std::vector<std::uint8_t>{'d', 'c', '-'}));
  state.writes = {0, 2};
  // Without the "c", the "b" of the first write shows through at byte 1.
  EXPECT_EQ(ImageAt(base, writes, state), (std::vector<std::uint8_t>{'d', 'b', '-'}));
}

}  // namespace
}  // namespace crash
