// What one full-polling tick of the link costs against the simulated box: time, user-space
// instructions (when the kernel lets us count them) and heap allocations, which must be none
// once the link has started. Two cases: a still display (status reads, with the forced
// ten-sector read on every sixth), and a display that changes before every tick (status read,
// ten-sector read, frame pass and composition). As in the program, the main window lives on a
// thread of its own, so messages 0x503 and 0x505 are sent across threads.

#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/messages.h"
#include "link/poll_tick.h"
#include "link/start_link.h"
#include "mirror/surfaces.h"
#include "platform/host.h"
#include "sim/simulated_box.h"
#include "support/allocation_counter.h"

namespace {

// User-space instructions of the calling thread; unavailable where perf events are refused.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof(attr);
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool available() const { return fd_ >= 0; }
  void Start() {
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  void Stop() {
    if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
  }
  long long Total() const {
    long long count = 0;
    if (fd_ < 0 || read(fd_, &count, sizeof(count)) != sizeof(count)) return -1;
    return count;
  }

 private:
  int fd_ = -1;
};

LRESULT QuietMainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDeviceKeyMessage || message == kFrameReadyMessage) return 0;
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wparam, lparam);
}

// The UI thread: creates the main window, then takes its messages until it is closed.
void RunUiThread(std::promise<HWND> created) {
  created.set_value(CreateWindowExW(0, L"LinkBenchMain", L"main", WS_BORDER, 0, 0, 800, 480,
                                    nullptr, nullptr, nullptr, nullptr));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
}

// A started link in full polling against the simulated box on "DSK1:", with the frames
// created so a changed display is composed as in the panel.
struct LinkBench {
  LinkBench() {
    host::Options options;
    options.virtual_clock = true;
    options.instance_namespace = "link-bench-" + std::to_string(getpid());
    platform = std::make_unique<host::Platform>(options);
    app = std::make_unique<App>();
    WNDCLASSW main_class{};
    main_class.lpfnWndProc = QuietMainWndProc;
    main_class.lpszClassName = L"LinkBenchMain";
    RegisterClassW(&main_class);
    std::promise<HWND> created;
    std::future<HWND> main_window = created.get_future();
    ui_thread = std::thread(RunUiThread, std::move(created));
    app->main_window = main_window.get();
    CreateFrame(*app, app->background_frame);
    CreateFrame(*app, app->composed_frame);
    box = std::make_shared<sim::SimulatedBox>(sim::SimulatedBox::Options{}, host::NowMs);
    host::RegisterBlockDevice(1, box);
    RegisterDiskReadClass();
    StartLink(*app);
    app->poll.page_polling = 1;
    for (int i = 0; i < 12; ++i) Tick();  // the first frame, the forced reads, warm caches
  }
  ~LinkBench() {
    if (app->link.BoxHandle != INVALID_HANDLE_VALUE) CloseHandle(app->link.BoxHandle);
    PostMessageW(app->main_window, WM_CLOSE, 0, 0);
    ui_thread.join();
  }
  void Tick() { SendMessageW(app->poll.hidden_window, WM_TIMER, kPollTimerId, 0); }
  // Changes the unit's display: the volume goes up and down by turns.
  void ChangeDisplay() {
    up = !up;
    box->WithUnit([this](sim::FactoryUnit& unit, std::int64_t now_ms) {
      unit.Press(up ? sim::UnitButton::kVolUp : sim::UnitButton::kVolDown, now_ms);
      unit.Release(now_ms);
    });
  }

  std::unique_ptr<host::Platform> platform;
  std::unique_ptr<App> app;
  std::shared_ptr<sim::SimulatedBox> box;
  std::thread ui_thread;
  bool up = false;
};

struct Figures {
  double ns_per_tick = 0;
  double instructions_per_tick = -1;
  double allocations_per_tick = 0;
};
Figures still_figures;
Figures change_figures;

void RunTicks(benchmark::State& state, bool change, Figures* figures) {
  LinkBench bench;
  InstructionCounter counter;
  long allocations_in_ticks = 0;
  std::chrono::nanoseconds in_ticks{0};
  for (auto _ : state) {
    if (change) {
      state.PauseTiming();
      bench.ChangeDisplay();
      state.ResumeTiming();
    }
    long before_allocations = AllocationCount();
    auto start = std::chrono::steady_clock::now();
    counter.Start();
    bench.Tick();
    counter.Stop();
    in_ticks += std::chrono::steady_clock::now() - start;
    allocations_in_ticks += AllocationCount() - before_allocations;
  }
  double ticks = static_cast<double>(state.iterations());
  figures->allocations_per_tick = allocations_in_ticks / ticks;
  long long instructions = counter.Total();
  figures->instructions_per_tick = instructions >= 0 ? instructions / ticks : -1;
  state.counters["allocations/tick"] = figures->allocations_per_tick;
  if (instructions >= 0) state.counters["instructions/tick"] = figures->instructions_per_tick;
  figures->ns_per_tick = static_cast<double>(in_ticks.count()) / ticks;
}

void BM_FullPollingTickStillDisplay(benchmark::State& state) {
  RunTicks(state, false, &still_figures);
}
void BM_FullPollingTickChangedDisplay(benchmark::State& state) {
  RunTicks(state, true, &change_figures);
}

BENCHMARK(BM_FullPollingTickStillDisplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullPollingTickChangedDisplay)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, f] :
       {std::pair{"still display", still_figures}, std::pair{"changed display", change_figures}}) {
    if (f.instructions_per_tick >= 0) {
      std::printf("full-polling tick, %s: %.1f us, %.0f instructions, %.2f allocations\n", name,
                  f.ns_per_tick / 1000, f.instructions_per_tick, f.allocations_per_tick);
    } else {
      std::printf("full-polling tick, %s: %.1f us, instructions n/a, %.2f allocations\n", name,
                  f.ns_per_tick / 1000, f.allocations_per_tick);
    }
  }
  return 0;
}
