// The `panel` program: the platform, the box (simulated unless a real one is given), the
// screen (an SDL window, or memory only), then the panel's own main function.

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/journal_topics.h"
#include "platform/host.h"
#include "platform/screen/sdl/sdl_screen.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "sim/simulated_box.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDemoShowDelay = std::chrono::milliseconds(1500);
constexpr auto kScreenshotPeriod = std::chrono::seconds(3);
constexpr auto kFirstTypedKey = std::chrono::seconds(3);
constexpr auto kTypedKeyPeriod = std::chrono::seconds(1);

// The demo's keyboard: each key makes the simulated box deliver a factory-side key code.
struct DemoKey {
  char key;
  std::uint8_t code;
};
constexpr DemoKey kDemoKeys[] = {{'s', 0x53}, {'h', 0x82}, {'x', 0x3A}, {'m', 0x83},
                                 {'b', 0x81}, {'n', 0x56}, {'1', 0x51}, {'2', 0x52},
                                 {'3', 0x34}, {'4', 0x35}, {'7', 0x37}};
constexpr char kNavigationKey = 'g';

// The other programs of the unit, so hiding the panel visibly hands the screen over.
struct StandIns {
  HWND launcher = nullptr;
  HWND navigation = nullptr;
};

// The simulated unit's clock shows the computer's local time, as the unit in the car would.
sim::SimulatedBox::Options DemoBoxOptions(const CommandLine& line) {
  constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::int64_t ms_into_second =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::int64_t time_of_day_ms =
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms_into_second;
  sim::SimulatedBox::Options options;
  options.unit.clock_start_ms = ((time_of_day_ms - host::NowMs()) % kDayMs + kDayMs) % kDayMs;
  options.packet_log_path = line.packet_log_path;
  return options;
}

StandIns CreateStandIns() {
  StandIns stand_ins;
  const RECT screen{0, 0, host::kScreenWidth, host::kScreenHeight};
  stand_ins.navigation =
      host::CreateForeignWindow(L"NavigationStandIn", L"Atlan", screen, RGB(24, 70, 40));
  stand_ins.launcher =
      host::CreateForeignWindow(L"LauncherStandIn", L"Home", screen, RGB(20, 32, 64));
  host::BringToFront(stand_ins.launcher);
  return stand_ins;
}

bool HandleDemoKey(sim::SimulatedBox* box, const StandIns& stand_ins, int key, bool ctrl) {
  if (box == nullptr || ctrl) return false;
  const int lower = (key >= 'A' && key <= 'Z') ? key - 'A' + 'a' : key;
  if (lower == kNavigationKey) {
    // On a desktop the navigation stand-in is a program of its own.
    const HWND navigation =
        stand_ins.navigation != nullptr ? stand_ins.navigation : FindWindowW(nullptr, L"Atlan");
    if (navigation != nullptr) host::BringToFront(navigation);
    return true;
  }
  for (const DemoKey& demo : kDemoKeys) {
    if (demo.key == lower) {
      box->QueueKeyCode(demo.code);
      return true;
    }
  }
  return false;
}

// The signals the supervisor waits for: the quit signals, and the one that ends its wait when
// the program ends. main() blocks them in every thread before anything else.
sigset_t SupervisedSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGRTMIN);
  return signals;
}

// Turns SIGINT and SIGTERM into a quit request, ends the program after --exit-after, asks
// for the panel shortly after a demo start, and keeps a headless screenshot fresh. Sleeps
// until a signal comes or its next task is due, so an idle panel is not woken for nothing.
// It waits in sigtimedwait rather than on a signalfd: every signal of the process wakes a
// signalfd's readers, and the layer takes one SIGSEGV per changed frame (watched memory).
class Supervisor {
 public:
  Supervisor(const CommandLine& line, sim::SimulatedBox* box, const StandIns& stand_ins,
             std::string periodic_screenshot)
      : line_(line),
        box_(box),
        stand_ins_(stand_ins),
        periodic_screenshot_(std::move(periodic_screenshot)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Supervisor() {
    stop_ = true;
    pthread_kill(thread_.native_handle(), SIGRTMIN);  // stays pending until it waits, if not yet
    thread_.join();
  }

 private:
  // Waits until a supervised signal comes or `due` (none: no limit); whether a quit signal
  // came.
  static bool WaitForQuitSignal(std::optional<Clock::time_point> due) {
    const sigset_t signals = SupervisedSignals();
    int taken;
    if (due) {
      const auto wait = std::max(*due - Clock::now(), Clock::duration::zero());
      const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
      const timespec timeout{static_cast<time_t>(seconds.count()),
                             static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
      taken = sigtimedwait(&signals, nullptr, &timeout);
    } else {
      taken = sigwaitinfo(&signals, nullptr);
    }
    return taken == SIGINT || taken == SIGTERM;
  }

  void Run() {
    const Clock::time_point start = Clock::now();
    Clock::time_point next_screenshot = start;
    bool asked_for_panel = false;
    std::size_t typed = 0;
    bool quit_requested = false;
    const bool exits_after = line_.exit_after_ms > 0;
    const Clock::time_point exit_time = start + std::chrono::milliseconds(line_.exit_after_ms);
    const bool shows_panel = box_ != nullptr && line_.demo_show;
    while (!stop_) {
      // The next task due; none: wait for a signal or the end only.
      std::optional<Clock::time_point> due;
      const auto consider = [&due](Clock::time_point when) {
        if (!due || when < *due) due = when;
      };
      if (exits_after && !quit_requested) consider(exit_time);
      if (shows_panel && !asked_for_panel) consider(start + kDemoShowDelay);
      if (typed < line_.typed_keys.size()) {
        consider(start + kFirstTypedKey + kTypedKeyPeriod * static_cast<int>(typed));
      }
      if (!periodic_screenshot_.empty()) consider(next_screenshot);
      const bool signalled = WaitForQuitSignal(due);
      if (stop_) return;
      const Clock::time_point now = Clock::now();
      const bool expired = exits_after && now >= exit_time;
      if ((signalled || expired) && !quit_requested) {
        quit_requested = true;
        // The screen as it is now, before the quit takes the panel's window away.
        if (!line_.screenshot_path.empty()) SaveFinalScreenshot();
        host::RequestQuit();
      }
      if (shows_panel && !asked_for_panel && now - start >= kDemoShowDelay) {
        asked_for_panel = true;
        box_->QueueKeyCode(0x53);
      }
      if (typed < line_.typed_keys.size() &&
          now - start >= kFirstTypedKey + kTypedKeyPeriod * static_cast<int>(typed)) {
        HandleDemoKey(box_, stand_ins_, line_.typed_keys[typed++], false);
      }
      if (!periodic_screenshot_.empty() && now >= next_screenshot) {
        next_screenshot = now + kScreenshotPeriod;
        host::SaveScreenshot(periodic_screenshot_);
      }
    }
  }

  void SaveFinalScreenshot() {
    if (!host::SaveScreenshot(line_.screenshot_path)) {
      std::fprintf(stderr, "panel: could not write %s\n", line_.screenshot_path.c_str());
    }
    screenshot_saved_ = true;
  }

 public:
  // Whether the --screenshot file was written when the quit was requested.
  bool screenshot_saved() const { return screenshot_saved_; }

 private:
  const CommandLine& line_;
  sim::SimulatedBox* box_;
  const StandIns& stand_ins_;
  std::atomic<bool> screenshot_saved_{false};
  const std::string periodic_screenshot_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What each "DSKn:" is on this machine: one journal line at start, and the names in the
// lines that report a device.
void ReportDeviceMap(const CommandLine& line) {
  std::string map;
  if (line.devices.empty()) {
    SetDeviceDescription(line.simulated_box_number, "simulated box");
    map = "DSK" + std::to_string(line.simulated_box_number) + ": simulated box";
  }
  for (const DeviceOption& device : line.devices) {
    SetDeviceDescription(device.number, device.path.c_str());
    map += (map.empty() ? "DSK" : ", DSK") + std::to_string(device.number) + ": " + device.path;
  }
  JournalState(kJournalDeviceMap, 1, "device map: %s", map.c_str());
}

// The message-box program is built and installed next to `panel`.
std::string MessageBoxProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (self.parent_path() / "panel-message-box").string();
}

bool ConnectRealBoxes(const CommandLine& line) {
  for (const DeviceOption& device : line.devices) {
    std::string error;
    if (!host::MapBlockDevicePath(device.number, device.path, &error)) {
      std::fprintf(stderr, "panel: DSK%d: %s\n", device.number, error.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so a quit signal at any later moment waits for the supervisor instead of
  // killing the program half-way. Every thread inherits this mask, so only the supervisor
  // takes the signals.
  const sigset_t signals = SupervisedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  CommandLine line;
  std::string error;
  if (!ParseCommandLine(argc, argv, &line, &error)) {
    std::fprintf(stderr, "panel: %s\n", error.c_str());
    return 2;
  }
  if (line.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::puts("panel " PANEL_VERSION);
    return 0;
  }
  if (line.storage_card == DefaultStorageCard()) {
    std::error_code ignored;
    std::filesystem::create_directories(line.storage_card, ignored);
  }

  // The app outlives the platform, whose end stops the device thread that uses the app.
  auto app = std::make_unique<App>();
  host::Options options;
  options.storage_card_root = line.storage_card;
  if (line.quiet) options.journal = nullptr;
  options.navigation_window = line.navigation_window;
  // Lets tests run their copies apart from a panel the user is running.
  if (const char* name = std::getenv("PANEL_INSTANCE_NAMESPACE"); name != nullptr && *name) {
    options.instance_namespace = name;
  }
  host::Platform platform(options);
  host::SetResources(PanelResourceFiles(), line.missing_bitmaps);

  std::shared_ptr<sim::SimulatedBox> box;
  StandIns stand_ins;
  if (line.devices.empty()) {
    box = std::make_shared<sim::SimulatedBox>(DemoBoxOptions(line));
    host::RegisterBlockDevice(line.simulated_box_number, box);
  } else if (!ConnectRealBoxes(line)) {
    return 2;
  }
  ReportDeviceMap(line);

  std::unique_ptr<SdlScreen> screen;
  std::string periodic_screenshot;
  if (!line.headless && SdlScreen::DisplayAvailable()) {
    SdlScreen::Options screen_options;
    screen_options.scale = line.scale;
    screen_options.message_box_program = MessageBoxProgram();
    // On a desktop the demo keys work whichever program is in front.
    if (box != nullptr) {
      for (const DemoKey& demo : kDemoKeys) screen_options.global_keys += demo.key;
      screen_options.global_keys += kNavigationKey;
    }
    screen = std::make_unique<SdlScreen>(screen_options);
    if (!screen->ok()) {
      std::fprintf(stderr, "panel: no window (%s); running headless\n", screen->error().c_str());
      screen.reset();
    }
  }
  // On a desktop the stand-ins are programs of their own (started by `make run`).
  if (box != nullptr && (screen == nullptr || !screen->follows_shown_window())) {
    stand_ins = CreateStandIns();
  }
  if (screen != nullptr) {
    screen->SetKeyHook([&box, &stand_ins](int key, bool ctrl) {
      return HandleDemoKey(box.get(), stand_ins, key, ctrl);
    });
  }
  if (screen == nullptr && !line.headless && line.screenshot_path.empty()) {
    periodic_screenshot =
        (std::filesystem::absolute(line.storage_card).parent_path() / "panel-screen.png").string();
    std::fprintf(stderr,
                 "panel: no display; running headless. The screen is saved every few seconds "
                 "to %s\npanel: press Ctrl+C to stop.\n",
                 periodic_screenshot.c_str());
  }

  int exit_code;
  bool screenshot_saved;
  {
    Supervisor supervisor(line, box.get(), stand_ins, periodic_screenshot);
    exit_code = RunPanel(*app, reinterpret_cast<HINSTANCE>(1));
    screenshot_saved = supervisor.screenshot_saved();
  }
  if (screen != nullptr && screen->display_lost()) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "panel: lost the X display \"%s\"\n", display != nullptr ? display : "");
    exit_code = 1;
  }
  if (!line.screenshot_path.empty() && !screenshot_saved &&
      !host::SaveScreenshot(line.screenshot_path)) {
    std::fprintf(stderr, "panel: could not write %s\n", line.screenshot_path.c_str());
  }
  screen.reset();
  return exit_code;
}
