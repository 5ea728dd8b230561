// What the mirror costs per frame, as ratios to a plain memory operation on the same bytes,
// measured in the same run: composition over a copy of the whole 800 x 480 x 3 frame, and the
// frame pass over a still display over a comparison of the bytes it looks at. Also counts the
// heap allocations per composed frame, which must be none.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "mirror/compositors.h"
#include "mirror/frame_pass.h"
#include "sim/factory_unit.h"
#include "sim/mono_display.h"
#include "support/allocation_counter.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * 3 * kHeight;

enum class Content { kRadio, kRandomHalf };

// The factory unit's FM display, as the frame pass turns it into the mask.
void LoadRadioDisplay(App& app) {
  sim::FactoryUnit unit;
  sim::MonoDisplay display;
  unit.Advance(0);
  unit.Render(0, &display);
  for (int page = 0; page < sim::MonoDisplay::kPages; ++page) {
    std::memcpy(app.pages.current[page], display.bytes().data() + page * sim::MonoDisplay::kWidth,
                sim::MonoDisplay::kWidth);
  }
  UpdateMirrorMask(app.pages, app.mask);
}

void LoadRandomMask(App& app) {
  std::mt19937 random(1);
  for (auto& row : app.mask.cells) {
    for (auto& cell : row) cell = (random() & 1) != 0 ? 0xFF : 0x00;
  }
}

// An app with its two frames in plain memory, described as CreateFrameDib's sections are.
struct Bench {
  explicit Bench(Content content) : app(std::make_unique<App>()) {
    background.assign(kFrameBytes, 0);
    composed.assign(kFrameBytes, 0);
    std::mt19937 random(2);
    for (auto& byte : background) byte = static_cast<std::uint8_t>(random());
    app->background_frame.record = {0, kWidth, kHeight, kWidth * 3, 1, 24, background.data()};
    app->composed_frame.record = {0, kWidth, kHeight, kWidth * 3, 1, 24, composed.data()};
    if (content == Content::kRadio) {
      LoadRadioDisplay(*app);
    } else {
      LoadRandomMask(*app);
    }
  }
  std::unique_ptr<App> app;
  std::vector<std::uint8_t> background;
  std::vector<std::uint8_t> composed;
};

void CountAllocations(benchmark::State& state, long before) {
  state.counters["allocs_per_frame"] =
      static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
}

void BM_CopyFrame(benchmark::State& state) {
  Bench bench(Content::kRadio);
  for (auto _ : state) {
    std::memcpy(bench.composed.data(), bench.background.data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_CopyFrame);

void BM_ComposeFullPanel(benchmark::State& state) {
  Bench bench(static_cast<Content>(state.range(0)));
  bench.app->settings.solid_pixels = static_cast<int>(state.range(1));
  const long before = AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComposeFullPanel(*bench.app));
    benchmark::ClobberMemory();
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_ComposeFullPanel)
    ->ArgNames({"random", "solid"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1});

void BM_ComposeStrip(benchmark::State& state) {
  Bench bench(static_cast<Content>(state.range(0)));
  bench.app->settings.strip_colour = 1;
  const long before = AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComposeStrip(*bench.app));
    benchmark::ClobberMemory();
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_ComposeStrip)->ArgName("random")->Arg(0)->Arg(1);

// The frame pass's own bytes compared as plain memory: pages 0 to 14, bytes 2 to 312 of each
// (15 x 311 = 4,665 bytes), one memcmp per page over the same two tables.
void BM_CompareFrameBytes(benchmark::State& state) {
  Bench bench(Content::kRadio);
  LcdPageBuffer& pages = bench.app->pages;
  for (auto _ : state) {
    int differ = 0;
    for (int page = 0; page < LcdPageBuffer::kFramePages; ++page) {
      differ |= std::memcmp(pages.current[page] + 2, pages.previous[page] + 2, 311);
    }
    benchmark::DoNotOptimize(differ);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CompareFrameBytes);

// A still display: the whole frame pass (with its lock) finds nothing and does nothing more.
void BM_RunFramePassStill(benchmark::State& state) {
  Bench bench(Content::kRadio);
  const long before = AllocationCount();
  for (auto _ : state) {
    RunFramePass(*bench.app);
    benchmark::ClobberMemory();
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_RunFramePassStill);

// A changed frame up to the message: the frame pass proper and the composition, alternating
// between two displays so that every pass finds a change.
void BM_FramePassWithComposition(benchmark::State& state) {
  Bench bench(Content::kRadio);
  App& app = *bench.app;
  std::uint8_t other[LcdPageBuffer::kFramePages][LcdPageBuffer::kSlotBytes];
  std::memcpy(other, app.pages.current, sizeof(other));
  for (auto& page : other) page[100] ^= 0x5A;
  const long before = AllocationCount();
  for (auto _ : state) {
    for (int page = 0; page < LcdPageBuffer::kFramePages; ++page) {
      std::swap_ranges(other[page], other[page] + LcdPageBuffer::kSlotBytes,
                       app.pages.current[page]);
    }
    std::lock_guard<std::mutex> lock(app.composition_mutex);
    benchmark::DoNotOptimize(UpdateMirrorMask(app.pages, app.mask));
    benchmark::DoNotOptimize(ComposeFullPanel(app));
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_FramePassWithComposition);

// Keeps each run's time per iteration for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A single run, or the median of repetitions when there are some.
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
      const std::string name = run.run_name.str();
      times_[name] = run.GetAdjustedCPUTime();
      const auto allocs = run.counters.find("allocs_per_frame");
      if (allocs != run.counters.end()) allocs_[name] = allocs->second.value;
    }
  }

  void PrintRatios() const {
    struct Row {
      const char* label;
      const char* name;
      const char* baseline;
      double target;
    };
    const Row rows[] = {
        {"full panel, dotted, radio display", "BM_ComposeFullPanel/random:0/solid:0",
         "BM_CopyFrame", 1.5},
        {"full panel, solid, radio display", "BM_ComposeFullPanel/random:0/solid:1", "BM_CopyFrame",
         1.5},
        {"strip, radio display", "BM_ComposeStrip/random:0", "BM_CopyFrame", 1.5},
        {"full panel, dotted, random 50%", "BM_ComposeFullPanel/random:1/solid:0", "BM_CopyFrame",
         4.0},
        {"full panel, solid, random 50%", "BM_ComposeFullPanel/random:1/solid:1", "BM_CopyFrame",
         4.0},
        {"strip, random 50%", "BM_ComposeStrip/random:1", "BM_CopyFrame", 4.0},
        {"frame pass, still display", "BM_RunFramePassStill", "BM_CompareFrameBytes", 3.0},
    };
    std::printf("\n%-36s %8s %8s %8s  %s\n", "ratio of CPU times", "measured", "target", "allocs",
                "over");
    for (const Row& row : rows) {
      const auto time = times_.find(row.name);
      const auto baseline = times_.find(row.baseline);
      if (time == times_.end() || baseline == times_.end()) continue;
      const double ratio = time->second / baseline->second;
      const auto allocs = allocs_.find(row.name);
      std::printf("%-36s %8.2f %8.1f %8.0f  %s%s\n", row.label, ratio, row.target,
                  allocs == allocs_.end() ? 0.0 : allocs->second,
                  row.baseline == std::string("BM_CopyFrame") ? "memcpy of the 800x480x3 frame"
                                                              : "15 memcmp of 311 bytes",
                  ratio > row.target ? "  (over target)" : "");
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> allocs_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
