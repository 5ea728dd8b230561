// panel_simulation: the whole panel under seeds, with random faults and invariants checked
// all along. The last line sums up every seed of the run.

#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/simulation.h"

namespace {

using simulation::EventWeights;
using simulation::SimulationOptions;
using simulation::SimulationResult;

constexpr char kUsage[] =
    "usage: panel_simulation [--seed N]... [--hours H] [--weights NAME=W,...]\n"
    "  --seed N      simulate under seed N (repeat for several; default 1)\n"
    "  --hours H     simulated hours per seed (default 1)\n"
    "  --weights ..  how often each event is drawn, e.g. tap=300,unplug_long=0\n"
    "  --help        this text\n"
    "events and their default weights: ";

struct Options {
  bool help = false;
  std::vector<std::uint64_t> seeds;
  double hours = 1.0;
  EventWeights weights;
};

// The copy supplies the terminating zero that strtoull needs and a string_view need not have.
// Trailing text such as "12x" leaves end short of the terminator and fails. The first character is
// tested because strtoull accepts a minus sign and would turn "-1" into 18446744073709551615.
bool ParseNumber(std::string_view text, std::uint64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const std::string copy(text);
  *value = std::strtoull(copy.c_str(), &end, 10);
  return end != nullptr && *end == '\0' && copy[0] != '-';
}

// Walks the arguments as name and value pairs. A repeated --seed adds to the list, while a
// repeated --hours replaces the earlier value. On false, error holds the text main prints, and
// options may be partly filled.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--help") {
      // Returns at once, so arguments after --help are not looked at; a mistake before it has
      // already been reported.
      options->help = true;
      return true;
    }
    // Tested before the name is looked at, so an unknown option in last place is also reported as
    // lacking its value.
    if (i + 1 >= argc) {
      *error = "missing value after " + std::string(name);
      return false;
    }
    const std::string_view value = argv[++i];
    if (name == "--seed") {
      std::uint64_t seed = 0;
      if (!ParseNumber(value, &seed)) {
        *error = "--seed wants a whole number, not \"" + std::string(value) + "\"";
        return false;
      }
      options->seeds.push_back(seed);
    } else if (name == "--hours") {
      char* end = nullptr;
      const std::string copy(value);
      options->hours = std::strtod(copy.c_str(), &end);
      // The test is written as !(hours > 0) because strtod accepts "nan", for which hours <= 0
      // would be false and let it through. Infinity fails the upper bound, "1.5h" stops at the h,
      // and text without a number leaves end at the start.
      if (end == copy.c_str() || *end != '\0' || !(options->hours > 0) || options->hours > 1000) {
        *error = "--hours wants a number above 0 and up to 1000, not \"" + copy + "\"";
        return false;
      }
    } else if (name == "--weights") {
      if (!simulation::ParseWeights(value, &options->weights, error)) return false;
    } else {
      *error = "unknown option " + std::string(name);
      return false;
    }
  }
  // Tested after the loop, on the weights as the last --weights left them. With a total of 0 no
  // event has any share in the draw.
  if (options->weights.total() == 0) {
    *error = "every event weight is 0";
    return false;
  }
  // Seed 1 stands in only when none was given; it is not added to the seeds asked for.
  if (options->seeds.empty()) options->seeds.push_back(1);
  return true;
}

// Writes hours:minutes:seconds.milliseconds. 3725042 ms gives 1 hour, 62 % 60 = 2 minutes, 3725 %
// 60 = 5 seconds and 42 ms, so "1:02:05.042". Hours are not wrapped into days.
std::string Clock(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64,
                ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return text;
}

void PrintSeed(std::uint64_t seed, const SimulationResult& r, double seconds) {
  const double hours = r.simulated_ms / 3600000.0;
  std::printf("seed %" PRIu64
              ": %.2f h simulated in %.1f s (%.1f simulated h per real minute), "
              "%" PRIu64 " events, %" PRIu64 " programs\n",
              seed, hours, seconds, seconds > 0 ? hours * 60 / seconds : 0.0, r.events, r.programs);
  std::printf("  packets: %" PRIu64 " built, %" PRIu64 " received, %" PRIu64
              " dropped by the full queue, %" PRIu64 " lost with a failed write, %" PRIu64
              " ended with their program\n",
              r.packets.built, r.packets.received, r.packets.dropped_queue_full,
              r.packets.lost_failed_write, r.packets.lost_program_end);
  std::printf("  %" PRIu64 " touch presses, %" PRIu64 " releases (%" PRIu64
              " dropped by the full queue); %" PRIu64 " poll ticks, longest pause %" PRId64
              " ms; %" PRIu64 " mirror checks; %" PRIu64 " settings saves, %" PRIu64
              " cut by a power cut; digest %016" PRIx64 "\n",
              r.touch_presses, r.touch_releases, r.touch_releases_dropped, r.poll_ticks,
              r.longest_poll_gap_ms, r.mirror_checks, r.settings_saves, r.power_cuts, r.digest);
  std::printf("  %" PRIu64 " keys against the key table and %" PRIu64
              " ten-sector read decisions checked; %" PRIu64 " still-display repaints; %" PRIu64
              " late timer ticks, the latest %" PRId64 " ms after it was due\n",
              r.keys_checked, r.frame_read_ticks_checked, r.still_repaints, r.late_timer_ticks,
              r.latest_timer_ms);
  if (r.failure) {
    std::printf("  invariant \"%s\" failed at step %" PRIu64 ", simulated time %s (seed %" PRIu64
                "): %s\n  replay: make simulate SEED=%" PRIu64 "\n",
                r.failure->invariant.c_str(), r.failure_step, Clock(r.failure->time_ms).c_str(),
                seed, r.failure->detail.c_str(), seed);
  }
  // Output to a pipe or file is held in a buffer, so without this the report of a finished seed
  // could stay unseen while the next one runs.
  std::fflush(stdout);
}

void PrintUsage(std::FILE* out) {
  std::fputs(kUsage, out);
  // The defaults are read from a freshly built EventWeights, so the help text follows any change
  // to them.
  const EventWeights defaults;
  for (std::size_t i = 0; i < simulation::kEventKinds; ++i) {
    const auto kind = static_cast<simulation::EventKind>(i);
    std::fprintf(out, "%s%s=%d", i == 0 ? "" : ",",
                 std::string(simulation::EventName(kind)).c_str(), defaults[kind]);
  }
  std::fputs("\n", out);
}

}  // namespace

// Exit status: 0 when no seed failed, 1 when an invariant failed, 2 for a bad command line.
int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "panel_simulation: %s\n", error.c_str());
    PrintUsage(stderr);
    return 2;
  }
  if (options.help) {
    PrintUsage(stdout);
    return 0;
  }

  // The process id keeps runs that go on at the same time out of each other's files. All seeds of
  // one run share this directory.
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("panel-simulation-" + std::to_string(getpid()));
  std::int64_t simulated_ms = 0;
  std::uint64_t events = 0;
  int failures = 0;
  std::string seeds;
  for (const std::uint64_t seed : options.seeds) {
    SimulationOptions run;
    run.seed = seed;
    // 0.5 h becomes 1800000 ms; a fraction of a millisecond is cut off.
    run.duration_ms = static_cast<std::int64_t>(options.hours * 3600 * 1000);
    run.weights = options.weights;
    run.work_dir = work;
    // The steady clock does not jump when the system time is set, so the measured duration cannot
    // come out negative.
    const auto start = std::chrono::steady_clock::now();
    const SimulationResult result = simulation::Simulation(run).Run();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintSeed(seed, result, seconds);
    simulated_ms += result.simulated_ms;
    events += result.events;
    // A seed adds at most one failure, and the loop goes on to the remaining seeds.
    failures += result.failure ? 1 : 0;
    seeds += (seeds.empty() ? "" : " ") + std::to_string(seed);
  }
  // With an error code remove_all reports a failed removal without throwing, so leftover files do
  // not change the exit status.
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  std::printf("simulated %.1f h, %" PRIu64 " events, %d invariant failures (seeds %s)\n",
              simulated_ms / 3600000.0, events, failures, seeds.c_str());
  return failures == 0 ? 0 : 1;
}
