// The simulation as a whole: a seed gives the same run every time, another seed another
// run, and a short run of the panel keeps every invariant. The weights' parser.

#include "simulation/simulation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace simulation {
namespace {

// Runs one simulation from start to finish. The minutes are simulated time, so 3 becomes 3 * 60 *
// 1000 = 180000 ms, the figure the first test compares with simulated_ms.
SimulationResult RunSeed(std::uint64_t seed, std::int64_t minutes) {
  SimulationOptions options;
  options.seed = seed;
  options.duration_ms = minutes * 60 * 1000;
  // The process id keeps test processes that run at once out of each other's folder. Runs within
  // one process share it, so they must follow one another.
  options.work_dir =
      std::filesystem::temp_directory_path() / ("simulation-test-" + std::to_string(getpid()));
  return Simulation(options).Run();
}

TEST(SimulationTest, ASeedReplaysTheSameRunAndKeepsEveryInvariant) {
  const SimulationResult first = RunSeed(11, 3);
  const SimulationResult again = RunSeed(11, 3);
  // The streamed text is evaluated only when the assertion fails, so failure is read only when it
  // holds something.
  ASSERT_FALSE(first.failure) << first.failure->invariant << ": " << first.failure->detail;
  EXPECT_EQ(first.digest, again.digest);
  EXPECT_EQ(first.events, again.events);
  EXPECT_EQ(first.steps, again.steps);
  EXPECT_EQ(first.packets.received, again.packets.received);
  // Two runs that did nothing would also be equal, so these lower bounds prove that the
  // comparisons covered real activity.
  EXPECT_GT(first.packets.received, 0u);
  EXPECT_GT(first.events, 50u);
  EXPECT_GE(first.simulated_ms, 3 * 60 * 1000);

  const SimulationResult other = RunSeed(12, 3);
  EXPECT_NE(first.digest, other.digest);
}

TEST(EventWeightsTest, ParsesNamesAndWeightsAndRefusesTheRest) {
  EventWeights weights;
  std::string error;
  ASSERT_TRUE(ParseWeights("tap=5,unplug_long=0", &weights, &error)) << error;
  EXPECT_EQ(weights[EventKind::kTap], 5);
  EXPECT_EQ(weights[EventKind::kUnplugLong], 0);
  // A kind the text does not name keeps its default weight.
  EXPECT_EQ(weights[EventKind::kKey], EventWeights()[EventKind::kKey]);

  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"tapp=5", "unknown event \"tapp\""}, {"tap", "weight of \"tap\""},
      {"tap=", "weight of \"tap\""},        {"tap=-1", "weight of \"tap\""},
      {"tap=5x", "weight of \"tap\""},      {"tap=1000001", "weight of \"tap\""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    EventWeights untouched;
    EXPECT_FALSE(ParseWeights(b.text, &untouched, &error));
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace simulation
