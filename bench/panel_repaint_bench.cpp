// The UI thread's repaint after a changed frame (message 0x503 in full-panel mode): the
// mirror copied into the BackBuffer, the indicators, the date line and the copy to the
// window. Reported as time per repaint, as a ratio over a plain copy of the 800 x 480 x 4
// screen, and as heap allocations per repaint, with the status line's clock still and moving.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/messages.h"
#include "mirror/surfaces.h"
#include "platform/host.h"
#include "shell/skin_set.h"
#include "shell/startup.h"
#include "support/allocation_counter.h"

namespace {

// The panel as start-up leaves it, shown in front, on the test thread.
struct ShownPanel {
  ShownPanel() {
    host::Options options;
    options.virtual_clock = true;
    options.instance_namespace = "bench-" + std::to_string(getpid());
    options.storage_card_root = std::filesystem::temp_directory_path().string();
    platform = std::make_unique<host::Platform>(options);
    host::SetResources(PanelResourceFiles());
    app = std::make_unique<App>();
    app->module = reinterpret_cast<HINSTANCE>(1);
    LoadStringW(app->module, 1, app->title, 100);
    LoadStringW(app->module, 2, app->class_name, 100);
    RegisterMainClass(app->module, app->class_name);
    app->main_window = CreateWindowExW(0, app->class_name, app->title, WS_BORDER, 0, 0, 800, 480,
                                       nullptr, nullptr, app->module, nullptr);
    SetWindowLongPtrW(app->main_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app.get()));
    LoadSkinSet(app->skin, app->main_window, app->module);
    CreateBackBuffer(*app);
    CreateFrame(*app, app->background_frame);
    CreateFrame(*app, app->composed_frame);
    ShowWindow(app->main_window, SW_SHOW);
    SetForegroundWindow(app->main_window);
    SendMessageW(app->main_window, WM_PAINT, 0, 0);
  }
  ~ShownPanel() {
    app.reset();
    platform.reset();
  }
  std::unique_ptr<App> app;
  std::unique_ptr<host::Platform> platform;
};

void BM_ScreenCopy(benchmark::State& state) {
  std::vector<std::uint8_t> from(800 * 480 * 4, 1);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScreenCopy);

void BM_FrameReadyRepaint(benchmark::State& state) {
  ShownPanel panel;
  SendMessageW(panel.app->main_window, kFrameReadyMessage, 0, 0);  // warm the font faces
  const long before = AllocationCount();
  for (auto _ : state) SendMessageW(panel.app->main_window, kFrameReadyMessage, 0, 0);
  state.counters["allocations/repaint"] =
      static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameReadyRepaint);

// The same while the clock on the status line moves a minute before each repaint: digits it
// did not show before must not allocate either.
void BM_FrameReadyRepaintClockMoving(benchmark::State& state) {
  constexpr std::uint32_t kMinuteMs = 60 * 1000;
  ShownPanel panel;
  SendMessageW(panel.app->main_window, kFrameReadyMessage, 0, 0);  // warm the font faces
  const long before = AllocationCount();
  for (auto _ : state) {
    host::AdvanceClock(kMinuteMs);
    SendMessageW(panel.app->main_window, kFrameReadyMessage, 0, 0);
  }
  state.counters["allocations/repaint"] =
      static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameReadyRepaintClockMoving);

}  // namespace

BENCHMARK_MAIN();
