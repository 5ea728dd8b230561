// End-to-end timing of the running program: both real threads, the real clock and the real
// 30 ms full-polling cadence, against the simulated box.
//  - How long a change of the factory display takes to reach the pixels on the screen.
//  - How regular the poll ticks are (read off the box's read times), with the UI thread idle
//    and with the UI thread recomposing and redrawing full frames as fast as touches come.
//  - The same on an X11 desktop (Xvfb and openbox, when installed) of 50 other programs'
//    windows whose names keep changing, with the X server held by another client's grab for
//    150 ms of every 250 (a window manager and server that answer slowly), while the factory
//    display changes at every tick: the UI thread's lookups of other programs must not make
//    the device thread wait.
// A plain program that prints a table: the figures are distributions over real time, which
// Google Benchmark's iteration model does not fit.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "desktop/desktop_session.h"
#include "link/poll_tick.h"
#include "platform/host.h"
#include "platform/x11_desktop/x11_desktop.h"
#include "shell/startup.h"
#include "sim/simulated_box.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kDisplayChanges = 200;
constexpr auto kCadenceRun = std::chrono::seconds(4);
constexpr auto kPixelTimeout = std::chrono::seconds(1);
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr std::uint32_t kMirrorColour = 0xFF1400;
// Cell (c, r) of the factory display is drawn at (78 + 2c, 32 + 2r) in the full panel.
constexpr int kPanelX0 = 78;
constexpr int kPanelY0 = 32;
// The unit's main line (the frequency), and the columns the display window shows.
constexpr int kMainLineFirstRow = 47;
constexpr int kMainLineLastRow = 75;
constexpr int kFirstColumn = 8;
constexpr int kLastColumn = 312;
// A touch on the display window recomposes the whole mirror and redraws the panel.
constexpr int kDisplayWindowX = 400;
constexpr int kDisplayWindowY = 175;
constexpr std::uint8_t kShowKey = 0x53;

double MsSince(SteadyClock::time_point start, SteadyClock::time_point t) {
  return Milliseconds(t - start).count();
}

// Passes every transfer on to the box and notes when each mailbox read began and ended.
class TimedBox : public BlockDevice {
 public:
  struct ReadTimes {
    double start_ms;
    double end_ms;
    std::uint32_t sectors;
  };

  explicit TimedBox(std::shared_ptr<sim::SimulatedBox> box)
      : box_(std::move(box)), epoch_(SteadyClock::now()) {
    reads_.reserve(kCapacity);
  }

  bool Open() override { return box_->Open(); }
  void Close() override { box_->Close(); }
  bool Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
            std::uint32_t* moved) override {
    const SteadyClock::time_point begin = SteadyClock::now();
    const bool ok = box_->Read(start, count, buffer, moved);
    if (start == sim::kMailboxSector && recording_.load(std::memory_order_relaxed)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (reads_.size() < kCapacity) {
        reads_.push_back({MsSince(epoch_, begin), MsSince(epoch_, SteadyClock::now()), count});
      }
    }
    return ok;
  }
  bool Write(std::uint32_t start, std::uint32_t count, std::span<const std::uint8_t> buffer,
             std::uint32_t* moved) override {
    return box_->Write(start, count, buffer, moved);
  }

  void StartRecording() {
    std::lock_guard<std::mutex> lock(mutex_);
    reads_.clear();
    recording_ = true;
  }
  std::vector<ReadTimes> StopRecording() {
    recording_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }

 private:
  static constexpr std::size_t kCapacity = 100'000;  // no allocation while recording

  std::shared_ptr<sim::SimulatedBox> box_;
  const SteadyClock::time_point epoch_;
  std::atomic<bool> recording_{false};
  std::mutex mutex_;
  std::vector<ReadTimes> reads_;
};

bool WaitFor(const std::function<bool()>& condition, SteadyClock::duration timeout,
             std::chrono::microseconds step = std::chrono::microseconds(1000)) {
  const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
  while (!condition()) {
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "e2e_latency_bench: %s\n", what);
  std::exit(1);
}

// The program as `panel` runs it on the simulated box, with its panel in front.
class RunningPanel {
 public:
  RunningPanel()
      : storage_card_(std::filesystem::temp_directory_path() /
                      ("panel-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(storage_card_);
    host::Options options;
    options.instance_namespace = "bench-" + std::to_string(getpid());
    options.storage_card_root = storage_card_.string();
    platform_ = std::make_unique<host::Platform>(options);
    host::SetResources(PanelResourceFiles());
    host::RegisterBlockDevice(2, timed_box_);
    HWND launcher = host::CreateForeignWindow(L"LauncherStandIn", L"Home", RECT{0, 0, 800, 480},
                                              RGB(20, 32, 64));
    host::BringToFront(launcher);
    ui_thread_ = std::thread([this] { RunPanel(*app_, reinterpret_cast<HINSTANCE>(1)); });

    if (!WaitFor([] { return host::StartedSignals() == 1; }, kStartTimeout)) {
      Fail("the program never found the box");
    }
    box_->QueueKeyCode(kShowKey);
    if (!WaitFor([this] { return GetForegroundWindow() == app_->main_window; }, kStartTimeout)) {
      Fail("the panel never came to the front");
    }
  }

  ~RunningPanel() {
    host::RequestQuit();
    ui_thread_.join();
    platform_.reset();  // ends the device thread, which uses the app
    app_.reset();
    std::filesystem::remove_all(storage_card_);
  }

  sim::SimulatedBox& box() { return *box_; }
  TimedBox& timed_box() { return *timed_box_; }

 private:
  std::filesystem::path storage_card_;
  std::unique_ptr<host::Platform> platform_;
  std::shared_ptr<sim::SimulatedBox> box_ =
      std::make_shared<sim::SimulatedBox>(sim::SimulatedBox::Options{}, host::NowMs);
  std::shared_ptr<TimedBox> timed_box_ = std::make_shared<TimedBox>(box_);
  std::unique_ptr<App> app_ = std::make_unique<App>();
  std::thread ui_thread_;
};

struct Summary {
  std::size_t count = 0;
  double median = NAN;
  double p99 = NAN;
};

Summary Summarize(std::vector<double> values) {
  Summary summary;
  summary.count = values.size();
  if (values.empty()) return summary;
  std::sort(values.begin(), values.end());
  const auto rank = [&](double p) {
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(index, 1, values.size()) - 1];
  };
  summary.median = rank(0.5);
  summary.p99 = rank(0.99);
  return summary;
}

// Changes the unit's frequency at random phases of the poll cycle and times each change until
// one of its changed cells shows on the screen. `missed` counts changes never seen.
std::vector<double> DisplayChangeLatencies(sim::SimulatedBox& box, int* missed) {
  std::minstd_rand random(7);
  std::uniform_int_distribution<int> phase_us(0, 1000 * static_cast<int>(kFullPanelPollMs));
  std::vector<double> latencies;
  for (int i = 0; i < kDisplayChanges; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
    const sim::MonoDisplay before = box.Display();
    const sim::UnitButton seek = i % 2 == 0 ? sim::UnitButton::kSeekUp : sim::UnitButton::kSeekDown;
    box.WithUnit([seek](sim::FactoryUnit& unit, std::int64_t now_ms) {
      unit.Press(seek, now_ms);
      unit.Release(now_ms);
    });
    const SteadyClock::time_point changed = SteadyClock::now();
    const sim::MonoDisplay after = box.Display();

    int column = -1;
    int row = -1;
    for (int r = kMainLineFirstRow; r <= kMainLineLastRow && column < 0; ++r) {
      for (int c = kFirstColumn; c <= kLastColumn; ++c) {
        if (before.Pixel(c, r) != after.Pixel(c, r)) {
          column = c;
          row = r;
          break;
        }
      }
    }
    if (column < 0) Fail("a seek left the main line unchanged");
    const bool lit = after.Pixel(column, row);
    const int x = kPanelX0 + 2 * column;
    const int y = kPanelY0 + 2 * row;
    const bool seen = WaitFor([&] { return (host::ScreenPixel(x, y) == kMirrorColour) == lit; },
                              kPixelTimeout, std::chrono::microseconds(200));
    if (!seen) {
      ++*missed;
      continue;
    }
    latencies.push_back(MsSince(changed, SteadyClock::now()));
  }
  return latencies;
}

struct Cadence {
  std::vector<double> periods;   // status read to status read
  std::vector<double> lateness;  // next status read after the tick's last read ended, less 30 ms
};

// Each tick starts with a one-sector status read; a ten-sector read may follow.
Cadence CadenceOf(const std::vector<TimedBox::ReadTimes>& reads) {
  Cadence cadence;
  for (std::size_t i = 1; i < reads.size(); ++i) {
    if (reads[i].sectors != 1) continue;
    std::size_t previous = i - 1;
    while (previous > 0 && reads[previous].sectors != 1) --previous;
    if (reads[previous].sectors != 1) continue;
    cadence.periods.push_back(reads[i].start_ms - reads[previous].start_ms);
    cadence.lateness.push_back(reads[i].start_ms - reads[i - 1].end_ms - kFullPanelPollMs);
  }
  return cadence;
}

// Records the poll reads for a while; with `load`, a second thread taps the display window
// again and again, each tap a full recomposition and a full redraw on the UI thread.
Cadence MeasureCadence(TimedBox& timed_box, bool load, int* taps) {
  std::atomic<bool> stop{false};
  std::thread loader;
  *taps = 0;
  if (load) {
    loader = std::thread([&stop, taps] {
      while (!stop) {
        host::InjectTouch(kDisplayWindowX, kDisplayWindowY, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        host::InjectTouch(kDisplayWindowX, kDisplayWindowY, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        ++*taps;
      }
    });
  }
  timed_box.StartRecording();
  std::this_thread::sleep_for(kCadenceRun);
  const std::vector<TimedBox::ReadTimes> reads = timed_box.StopRecording();
  stop = true;
  if (loader.joinable()) loader.join();
  return CadenceOf(reads);
}

void PrintRow(const char* label, const Summary& summary) {
  std::printf("%-46s %6zu %9.2f %9.2f\n", label, summary.count, summary.median, summary.p99);
}

constexpr int kCrowdWindows = 50;
constexpr auto kGrabHeld = std::chrono::milliseconds(150);
constexpr auto kGrabReleased = std::chrono::milliseconds(100);
constexpr auto kRenamePeriod = std::chrono::milliseconds(20);
constexpr auto kSeekPeriod = std::chrono::milliseconds(30);

// Other programs on the desktop: 50 top-level windows (one of them the navigation program
// "Atlan") whose names change all the time, and a client that holds the server grabbed most
// of the time, so the window manager and every other client wait.
class BusyDesktop {
 public:
  explicit BusyDesktop(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    grabber_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0 || xcb_connection_has_error(grabber_) != 0) {
      Fail("cannot connect to the bench's X server");
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    for (int i = 0; i < kCrowdWindows; ++i) {
      const xcb_window_t window = xcb_generate_id(connection_);
      xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 10 * i, 10 * i,
                        300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                        nullptr);
      SetName(window, i == kCrowdWindows / 2 ? std::string("Atlan") : Name(i, 0));
      const std::string wm_class = std::string("crowd") + '\0' + "Crowd" + '\0';
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                          XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(wm_class.size()),
                          wm_class.data());
      xcb_map_window(connection_, window);
      windows_.push_back(window);
    }
    xcb_flush(connection_);
  }
  ~BusyDesktop() {
    Stop();
    xcb_disconnect(grabber_);
    xcb_disconnect(connection_);
  }

  void Start() {
    stop_ = false;
    renamer_ = std::thread([this] {
      for (int round = 1; !stop_; ++round) {
        for (int i = 0; i < kCrowdWindows; ++i) {
          if (i != kCrowdWindows / 2) SetName(windows_[i], Name(i, round));
        }
        xcb_flush(connection_);
        std::this_thread::sleep_for(kRenamePeriod);
      }
    });
    grabber_thread_ = std::thread([this] {
      while (!stop_) {
        xcb_grab_server(grabber_);
        xcb_flush(grabber_);
        std::this_thread::sleep_for(kGrabHeld);
        xcb_ungrab_server(grabber_);
        xcb_flush(grabber_);
        std::this_thread::sleep_for(kGrabReleased);
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (renamer_.joinable()) renamer_.join();
    if (grabber_thread_.joinable()) grabber_thread_.join();
  }

 private:
  static std::string Name(int i, int round) {
    return "Crowd " + std::to_string(i) + " #" + std::to_string(round);
  }
  void SetName(xcb_window_t window, const std::string& name) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(name.size()), name.data());
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_connection_t* grabber_ = nullptr;
  std::vector<xcb_window_t> windows_;
  std::atomic<bool> stop_{false};
  std::thread renamer_;
  std::thread grabber_thread_;
};

// Records the poll reads while the factory display changes at every tick (so every tick hands
// a frame to the UI thread) and the desktop is busy.
Cadence MeasureDesktopCadence(RunningPanel& panel, BusyDesktop& desktop) {
  std::atomic<bool> stop{false};
  std::thread seeker([&] {
    for (int i = 0; !stop; ++i) {
      const sim::UnitButton seek =
          i % 2 == 0 ? sim::UnitButton::kSeekUp : sim::UnitButton::kSeekDown;
      panel.box().WithUnit([seek](sim::FactoryUnit& unit, std::int64_t now_ms) {
        unit.Press(seek, now_ms);
        unit.Release(now_ms);
      });
      std::this_thread::sleep_for(kSeekPeriod);
    }
  });
  desktop.Start();
  panel.timed_box().StartRecording();
  std::this_thread::sleep_for(kCadenceRun);
  const std::vector<TimedBox::ReadTimes> reads = panel.timed_box().StopRecording();
  desktop.Stop();
  stop = true;
  seeker.join();
  return CadenceOf(reads);
}

void PrintDesktopRows(RunningPanel& panel) {
  desktop_test::DesktopSession session;
  if (!session.ok()) {
    std::printf("no X11 desktop figures: %s\n", session.error().c_str());
    return;
  }
  BusyDesktop busy(session.display());
  if (!session.WaitUntil([&] { return session.Clients().size() >= kCrowdWindows; })) {
    Fail("the window manager did not take the 50 windows");
  }
  // The same load without the platform knowing the desktop: what the machine itself costs.
  const Cadence unwatched = MeasureDesktopCadence(panel, busy);
  std::string error;
  std::shared_ptr<X11Desktop> desktop = X11Desktop::Connect(session.display().c_str(), &error);
  if (desktop == nullptr) Fail(error.c_str());
  host::SetDesktop(desktop);
  if (!WaitFor([] { return FindWindowW(nullptr, L"Atlan") != nullptr; }, kStartTimeout)) {
    Fail("the navigation window on the desktop was never found");
  }
  const Cadence watched = MeasureDesktopCadence(panel, busy);
  host::SetDesktop(nullptr);
  std::printf(
      "\nOn an X11 desktop: %d other windows renamed every %lld ms, the server grabbed "
      "%lld ms of every %lld, the display changing every tick\n",
      kCrowdWindows, static_cast<long long>(kRenamePeriod.count()),
      static_cast<long long>(kGrabHeld.count()),
      static_cast<long long>((kGrabHeld + kGrabReleased).count()));
  std::printf("%-46s %6s %9s %9s %9s %6s\n", "tick lateness (ms)", "n", "median", "p99", "max",
              ">10ms");
  const auto row = [](const char* label, const std::vector<double>& lateness) {
    const Summary summary = Summarize(lateness);
    const double worst =
        lateness.empty() ? NAN : *std::max_element(lateness.begin(), lateness.end());
    const auto late =
        std::count_if(lateness.begin(), lateness.end(), [](double value) { return value > 10.0; });
    std::printf("%-46s %6zu %9.2f %9.2f %9.2f %6lld\n", label, summary.count, summary.median,
                summary.p99, worst, static_cast<long long>(late));
  };
  row("desktop not installed (the machine's share)", unwatched.lateness);
  row("desktop installed (FindWindowW, foreground)", watched.lateness);
}

}  // namespace

int main() {
  RunningPanel panel;

  int missed = 0;
  const Summary latency = Summarize(DisplayChangeLatencies(panel.box(), &missed));
  int idle_taps = 0;
  const Cadence idle = MeasureCadence(panel.timed_box(), false, &idle_taps);
  int taps = 0;
  const Cadence loaded = MeasureCadence(panel.timed_box(), true, &taps);

  std::printf(
      "End to end on the simulated box: real threads, real clock, full polling every %u ms\n",
      kFullPanelPollMs);
  std::printf("%-46s %6s %9s %9s\n", "figure (ms)", "n", "median", "p99");
  PrintRow("factory display change -> pixels on screen", latency);
  PrintRow("poll period, UI idle", Summarize(idle.periods));
  PrintRow("poll period, UI redrawing full frames", Summarize(loaded.periods));
  PrintRow("tick lateness, UI idle", Summarize(idle.lateness));
  PrintRow("tick lateness, UI redrawing full frames", Summarize(loaded.lateness));
  std::printf("changes never seen on screen: %d of %d\n", missed, kDisplayChanges);
  std::printf("display-window taps (full recompositions) in the loaded run: %d (%.0f/s)\n", taps,
              taps / std::chrono::duration<double>(kCadenceRun).count());
  std::printf("ratio p99 display latency / poll interval: %.2f (two intervals: 2.00)\n",
              latency.p99 / kFullPanelPollMs);
  std::printf("ratio median poll period, loaded / idle: %.2f\n",
              Summarize(loaded.periods).median / Summarize(idle.periods).median);
  PrintDesktopRows(panel);
  return missed == 0 ? 0 : 1;
}
