// The `panel` program: the platform, the box (simulated unless a real one is given), the
// screen driver, then the panel's own main function.
//
// Exit codes: 0 when the panel ended in order or handed over to a running copy; 1 when the
// screen driver asked for cannot run, the display went away or a start-up step failed; 2 for
// a bad command line or a box device that cannot be used.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "app/journal_topics.h"
#include "demo/demo.h"
#include "demo/demo_key_feed.h"
#include "demo/demo_script.h"
#include "doctor/doctor.h"
#include "link/box_signature.h"
#include "platform/host.h"
#include "platform/screen/drivers/screen_drivers.h"
#include "shell/command_line.h"
#include "shell/startup.h"

namespace {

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

// Turns SIGINT and SIGTERM into the program's end. It waits in sigwaitinfo rather than on a
// signalfd: every signal of the process wakes a signalfd's readers, and the layer takes one
// SIGSEGV per changed frame (watched memory).
class Supervisor {
 public:
  explicit Supervisor(std::function<void()> end) : end_(std::move(end)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Supervisor() {
    stop_ = true;
    pthread_kill(thread_.native_handle(), SIGRTMIN);  // stays pending until it waits, if not yet
    thread_.join();
  }
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

 private:
  void Run() {
    const sigset_t signals = SupervisedSignals();
    while (!stop_) {
      const int taken = sigwaitinfo(&signals, nullptr);
      if (stop_) return;
      if (taken == SIGINT || taken == SIGTERM) end_();
    }
  }

  const std::function<void()> end_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The program's end, asked for by a quit signal or a timed end: the screen saved first when
// --screenshot asked for it (before the quit takes the panel's window away), once.
class ProgramEnd {
 public:
  explicit ProgramEnd(std::string screenshot_path) : screenshot_path_(std::move(screenshot_path)) {}
  void Request() {
    if (requested_.exchange(true)) return;
    if (!screenshot_path_.empty()) SaveScreenshot();
    host::RequestQuit();
  }
  // After the panel ended without a request (closed window, lost display): the screenshot.
  void Finish() {
    if (!screenshot_path_.empty() && !screenshot_saved_) SaveScreenshot();
  }

 private:
  void SaveScreenshot() {
    if (!host::SaveScreenshot(screenshot_path_)) {
      std::fprintf(stderr, "panel: could not write %s\n", screenshot_path_.c_str());
    }
    screenshot_saved_ = true;
  }

  const std::string screenshot_path_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> screenshot_saved_{false};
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
    if (!host::MapBlockDevicePath(device.number, device.path, {kSignatureSector, kSignaturePrefix},
                                  &error)) {
      std::fprintf(stderr, "panel: DSK%d: %s\n", device.number, error.c_str());
      return false;
    }
  }
  return true;
}

// The screen driver the command line or $PANEL_SCREEN asks for ("auto" when neither does),
// or null when it cannot run: then one line says why. `auto` takes the display the
// environment names and, when there is none or it cannot be opened, runs headless with one
// line; `desktop` takes the same display but never runs headless.
std::unique_ptr<ScreenDriver> OpenScreen(const CommandLine& line,
                                         const ScreenDriverOptions& options) {
  std::string asked = line.screen;
  if (asked.empty()) {
    const char* variable = std::getenv("PANEL_SCREEN");
    asked = variable != nullptr && *variable != '\0' ? variable : "auto";
  }
  std::string error;
  if (asked == "auto" || asked == "desktop") {
    const ScreenDriverBootstrap& headless = *FindScreenDriver("headless");
    for (const ScreenDriverBootstrap& driver : ScreenDrivers()) {
      if (&driver == &headless || driver.chosen_by_auto == nullptr || !driver.chosen_by_auto()) {
        continue;
      }
      if (std::unique_ptr<ScreenDriver> screen = driver.create(options, &error)) return screen;
      if (asked == "desktop") {
        std::fprintf(stderr, "panel: screen driver \"%s\" cannot run: %s\n", driver.name,
                     error.c_str());
        return nullptr;
      }
      std::fprintf(stderr, "panel: no window (%s); running headless\n", error.c_str());
      return headless.create(options, &error);
    }
    if (asked == "desktop") {
      std::fputs("panel: screen \"desktop\": no display named (DISPLAY, WAYLAND_DISPLAY)\n",
                 stderr);
      return nullptr;
    }
    std::fputs("panel: no display; running headless\n", stderr);
    return headless.create(options, &error);
  }
  const ScreenDriverBootstrap* driver = FindScreenDriver(asked);
  if (driver == nullptr) {
    std::fprintf(stderr, "panel: screen driver \"%s\": no such driver in this build\n",
                 asked.c_str());
    return nullptr;
  }
  std::unique_ptr<ScreenDriver> screen = driver->create(options, &error);
  if (screen == nullptr) {
    std::fprintf(stderr, "panel: screen driver \"%s\" cannot run: %s\n", asked.c_str(),
                 error.c_str());
  }
  return screen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "doctor") return RunDoctor(argc, argv);
  // First of all, so a quit signal at any later moment waits for the supervisor instead of
  // killing the program half-way. Every thread inherits this mask, so only the supervisor
  // takes the signals.
  const sigset_t signals = SupervisedSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a connection whose other end has gone (the log's reader, the display server,
  // the desktop watch's connection shut down while the watch still sends) fails with EPIPE
  // where it is made and is handled there, instead of killing the program. Launched programs
  // get the default back.
  signal(SIGPIPE, SIG_IGN);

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
  options.failing_calls = line.failing_calls;
  if (line.quiet) options.journal = nullptr;
  options.window_aliases = {{kNavigationTitle, line.navigation_window}};
  // Lets tests run their copies apart from a panel the user is running.
  if (const char* name = std::getenv("PANEL_INSTANCE_NAMESPACE"); name != nullptr && *name) {
    options.instance_namespace = name;
  }
  host::Platform platform(options);
  host::SetResources(PanelResourceFiles(), line.missing_bitmaps);

  std::shared_ptr<sim::SimulatedBox> box;
  if (line.devices.empty()) {
    box = MakeDemoBox(line.packet_log_path);
    host::RegisterBlockDevice(line.simulated_box_number, box);
  } else if (!ConnectRealBoxes(line)) {
    return 2;
  }
  ReportDeviceMap(line);

  ScreenDriverOptions screen_options;
  screen_options.scale = line.scale;
  screen_options.centred = line.centred;
  screen_options.message_box_program = MessageBoxProgram();
  // On a desktop the demo keys work whichever program is in front.
  if (box != nullptr) screen_options.global_keys = DemoKeys();
  std::unique_ptr<ScreenDriver> screen = OpenScreen(line, screen_options);
  if (screen == nullptr) return 1;
  StandIns stand_ins;
  // On a desktop the stand-ins are programs of their own (started by `make run`).
  if (box != nullptr && !screen->shows_among_programs()) stand_ins = CreateStandIns();
  screen->SetKeyHook([&box, &stand_ins](int key, bool ctrl) {
    return HandleDemoKey(box.get(), stand_ins, key, ctrl);
  });

  int exit_code;
  StartUpResult start_up;
  ProgramEnd end(line.screenshot_path);
  {
    Supervisor supervisor([&end] { end.Request(); });
    DemoScriptOptions script;
    script.show_panel = line.demo_show;
    script.typed_keys = line.typed_keys;
    script.periodic_screenshot = line.periodic_screenshot_path;
    script.screenshot_period = std::chrono::seconds(line.screenshot_period_s);
    script.end_after = std::chrono::milliseconds(line.exit_after_ms);
    DemoScript demo(script, box.get(), stand_ins, [&end] { end.Request(); });
    std::optional<DemoKeyFeed> key_feed;
    if (!line.key_feed_path.empty()) {
      key_feed.emplace(line.key_feed_path, box.get(), stand_ins, &error);
      if (!key_feed->ok()) std::fprintf(stderr, "panel: %s\n", error.c_str());
    }
    exit_code = RunPanel(*app, reinterpret_cast<HINSTANCE>(1), &start_up);
  }
  if (const char* step = FailedStartUpStep(start_up)) {
    std::fprintf(stderr, "panel: start-up failed: %s\n", step);
  }
  if (const std::string lost = screen->lost_display(); !lost.empty()) {
    std::fprintf(stderr, "panel: %s\n", lost.c_str());
    exit_code = 1;
  }
  end.Finish();
  screen.reset();
  return exit_code;
}
