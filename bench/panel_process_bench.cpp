// The running `panel` program, headless, in an X11 window under Xvfb (also at --scale fit on a
// 1024 x 600 screen) and as a layer surface of a headless sway (Wayland), against a box image in a
// plain file (opened with direct I/O as a real box is): hidden (status-only polling), shown with a
// still display, and shown with a display that changes about every other tick. For each it prints
// the CPU of all the program's threads as a share of one core (schedstat; on a desktop also with
// the X server's or the compositor's), heap allocations (counted by a library preloaded into the
// program), wake-ups a second and peak memory, each beside its target. Beside the CPU and the
// wake-ups it prints the floor: the same figures of `poll_floor`, which runs only the polling the
// panel must do in that situation (timers, direct reads, hand-offs between its two threads) with no
// work in it, so a target below the floor is out of reach on this machine while the panel polls as
// it must. On a desktop it also prints what the X server or compositor costs alone, before the
// panel starts (a headless compositor keeps a frame clock running). Timing figures depend on
// what else runs on the machine: measure when it is quiet, and repeat.
//
// Profile mode, to find where a phase's CPU goes:
//   panel_process_bench --profile DIR [headless] [x11] [fit] [wayland] [labwc]
// runs only the desktops named (all when none is) and, after each phase's figures, profiles the
// same phase twice more in turn: `perf record` of the panel (and the X server or compositor) by
// sampling, into DIR/<desktop>-<phase>.perf.data, then `strace -c -f` of the panel's system
// calls, into DIR/<desktop>-<phase>.strace. With --callgrind the panel itself runs under
// valgrind's callgrind and each phase is dumped into DIR/<desktop>.callgrind.<n> (exact
// instruction counts and calls per function, so per changed frame and per tick; the panel runs
// about fifty times slower, so its timings then mean nothing). bench/profile-frame turns DIR into
// the tables.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/box_image.h"
#include "support/process_figures.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStartUp = 3s;
constexpr auto kStartUpLimit = 20s;
constexpr auto kQuietTime = 1500ms;
constexpr auto kMeasured = 8s;
constexpr auto kSettle = 2s;
constexpr auto kKeyHeld = 1s;
constexpr std::uint8_t kShowPanelKey = 0x53;
// The floor's first ten ticks ask for no repaint, as the panel's: 3.1 s while hidden.
constexpr auto kFloorStartUp = 4s;

// A child process, ended with SIGTERM when the object goes.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& environment,
        posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// Xvfb with a screen of `size` on a display number of its own choosing (-displayfd).
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& size) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    server_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0",
                                             size + "x24", "-nolisten", "tcp"},
                    std::vector<std::string>{}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The number comes in two writes, the digits and a line end; the pipe must stay open
    // until both are done, or the server fails on the second.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty() && server_->pid() > 0) display_ = ":" + number;
  }
  const std::string& display() const { return display_; }
  pid_t pid() const { return server_ ? server_->pid() : -1; }

 private:
  std::optional<Child> server_;
  std::string display_;
};

// The headless Wayland compositors measured, each with one 800 x 480 output in a runtime
// folder of its own whose socket clients reach by path: Debian 12's sway (which refuses to
// run as root, so under root it runs as "nobody"), and labwc from the Debian 13 root the
// Wayland tests use (scripts/make-debian13-root), run there by scripts/in-debian13-root.
enum class Compositor { kSway, kLabwc };

class HeadlessCompositor {
 public:
  explicit HeadlessCompositor(Compositor compositor)
      : folder_(std::filesystem::path("/tmp") /
                ("panel-process-bench-" + std::to_string(getpid()) + "-compositor")) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + folder_.string(),
                                         "HOME=" + folder_.string(),
                                         "WLR_BACKENDS=headless",
                                         "WLR_RENDERER=pixman",
                                         "WLR_LIBINPUT_NO_DEVICES=1",
                                         "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<std::string> args;
    if (compositor == Compositor::kSway) {
      std::ofstream(folder_ / "sway.conf") << "output HEADLESS-1 mode 800x480 position 0 0\n"
                                              "default_border none\nxwayland disable\n";
      if (geteuid() == 0) {
        const passwd* user = getpwnam("nobody");
        if (user == nullptr || chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) return;
        args = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=" + std::to_string(user->pw_gid),
                "--clear-groups"};
      }
      args.insert(args.end(), {"/usr/bin/sway", "-c", (folder_ / "sway.conf").string()});
    } else {
      args = InRoot({"/usr/bin/labwc"});
    }
    server_.emplace(args, environment);
    // The compositor names its socket itself.
    for (const Clock::time_point start = Clock::now();
         socket_.empty() && server_->Running() && Clock::now() - start < kStartUpLimit;) {
      std::this_thread::sleep_for(50ms);
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("wayland-") && entry.is_socket()) socket_ = entry.path().string();
      }
    }
    if (compositor == Compositor::kLabwc && !socket_.empty()) {
      // labwc's headless output gets its size from wlr-randr.
      environment.push_back("WAYLAND_DISPLAY=" + socket_);
      Child randr(
          InRoot({"/usr/bin/wlr-randr", "--output", "HEADLESS-1", "--custom-mode", "800x480"}),
          environment);
      int status = -1;
      if (randr.pid() <= 0 || waitpid(randr.pid(), &status, 0) != randr.pid() ||
          !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        socket_.clear();
      }
    }
  }
  ~HeadlessCompositor() {
    server_.reset();
    std::filesystem::remove_all(folder_);
  }
  const std::string& socket() const { return socket_; }
  pid_t pid() const { return server_ ? server_->pid() : -1; }

  static std::string Debian13Root() {
    const char* root = std::getenv("PANEL_DEBIAN13_ROOT");
    return root != nullptr && *root != '\0' ? root : PANEL_DEBIAN13_ROOT_DEFAULT;
  }

 private:
  static std::vector<std::string> InRoot(const std::vector<std::string>& command) {
    std::vector<std::string> args{PANEL_SOURCE_DIR "/scripts/in-debian13-root", Debian13Root()};
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }

  std::filesystem::path folder_;
  std::optional<Child> server_;
  std::string socket_;
};

// What profile mode asks for; `folder` empty: no profiling.
struct Profiling {
  std::string folder;
  bool callgrind = false;
};

// kX11Fit: the panel at --scale fit on a 1024 x 600 X server, as on common in-dash screens.
enum class Desktop { kHeadless, kX11, kX11Fit, kWayland, kLabwc };

bool IsWayland(Desktop desktop) {
  return desktop == Desktop::kWayland || desktop == Desktop::kLabwc;
}

struct Phase {
  double cpu_percent = 0;      // the panel's threads, of one core
  double with_x_percent = -1;  // panel and X server (or compositor) together; -1 headless
  double wakeups_per_second = 0;
  long allocations = 0;
};

struct Run {
  bool ok = false;
  std::string error;
  Phase hidden, still, changing;
  // The X server or compositor alone, before the panel starts: its own share of the figures
  // "together", which no panel can lower.
  std::optional<Phase> desktop_alone;
  double peak_mb = 0;
};

long ReadCounter(const std::string& path) {
  long count = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (pread(fd, &count, sizeof(count), 0) != sizeof(count)) count = 0;
    close(fd);
  }
  return count;
}

// `counter` empty: allocations are not counted. `floor`, when given, is measured over the same
// seconds into `floor_phase`, so that both see the same load of the machine.
Phase Measure(pid_t panel, pid_t x_server, const std::string& counter, pid_t floor = -1,
              Phase* floor_phase = nullptr) {
  const ProcessSample panel_before = SampleProcess(panel);
  const ProcessSample x_before = x_server > 0 ? SampleProcess(x_server) : ProcessSample{};
  const ProcessSample floor_before = floor > 0 ? SampleProcess(floor) : ProcessSample{};
  const long allocations_before = counter.empty() ? 0 : ReadCounter(counter);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(kMeasured);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const ProcessSample panel_after = SampleProcess(panel);
  const ProcessSample floor_after = floor > 0 ? SampleProcess(floor) : ProcessSample{};
  Phase phase;
  phase.cpu_percent = (panel_after.cpu_ns - panel_before.cpu_ns) / (seconds * 1e9) * 100;
  if (x_server > 0) {
    const ProcessSample x_after = SampleProcess(x_server);
    phase.with_x_percent =
        phase.cpu_percent + (x_after.cpu_ns - x_before.cpu_ns) / (seconds * 1e9) * 100;
  }
  phase.wakeups_per_second = (panel_after.wakeups - panel_before.wakeups) / seconds;
  phase.allocations = counter.empty() ? 0 : ReadCounter(counter) - allocations_before;
  if (floor_phase != nullptr) {
    floor_phase->cpu_percent = (floor_after.cpu_ns - floor_before.cpu_ns) / (seconds * 1e9) * 100;
    floor_phase->wakeups_per_second = (floor_after.wakeups - floor_before.wakeups) / seconds;
  }
  return phase;
}

// Profile mode: the phase profiled again, by sampling and then by tracing its system calls,
// into files named for `name`. A tool that is missing leaves its file out.
void Profile(const Profiling& profiling, const std::string& name, pid_t panel, pid_t x_server) {
  if (profiling.folder.empty()) return;
  const std::string base = profiling.folder + "/" + name;
  if (profiling.callgrind) {
    // The counts of this phase alone: zeroed at its start, dumped at its end.
    Child zero({"/usr/bin/callgrind_control", "-z", std::to_string(panel)}, {});
    waitpid(zero.pid(), nullptr, 0);
    std::this_thread::sleep_for(kMeasured);
    Child dump({"/usr/bin/callgrind_control", "-d", name, std::to_string(panel)}, {});
    waitpid(dump.pid(), nullptr, 0);
    return;
  }
  std::string pids = std::to_string(panel);
  if (x_server > 0) pids += "," + std::to_string(x_server);
  if (std::filesystem::exists("/usr/bin/perf")) {
    Child perf({"/usr/bin/perf", "record", "-q", "-e", "cpu-clock", "-F", "4000", "--call-graph", "dwarf,16384", "-p", pids,
                "-o", base + ".perf.data", "--", "sleep",
                std::to_string(std::chrono::seconds(kMeasured).count())},
               {});
    waitpid(perf.pid(), nullptr, 0);
  }
  if (std::filesystem::exists("/usr/bin/strace")) {
    // strace prints its summary when SIGTERM makes it let go.
    Child strace({"/usr/bin/strace", "-c", "-f", "-o", base + ".strace", "-p",
                  std::to_string(panel)},
                 {});
    std::this_thread::sleep_for(kMeasured);
  }
}

const char* DesktopName(Desktop desktop) {
  switch (desktop) {
    case Desktop::kHeadless:
      return "headless";
    case Desktop::kX11:
      return "x11";
    case Desktop::kX11Fit:
      return "fit";
    case Desktop::kWayland:
      return "wayland";
    case Desktop::kLabwc:
      return "labwc";
  }
  return "";
}

// The panel on `desktop`, with `poll_floor` beside it in the same situations and the same
// seconds (into `floor`), against a box image of its own driven as the panel's is.
Run RunPanel(Desktop desktop, Run& floor, const Profiling& profiling) {
  Run run;
  floor = Run{};
  const bool x11 = desktop == Desktop::kX11 || desktop == Desktop::kX11Fit;
  std::optional<VirtualDisplay> display;
  std::optional<HeadlessCompositor> compositor;
  if (desktop == Desktop::kWayland) {
    if (!std::filesystem::exists("/usr/bin/sway")) {
      run.error = "sway is not installed";
      return run;
    }
    compositor.emplace(Compositor::kSway);
    if (compositor->socket().empty()) {
      run.error = "sway did not start";
      return run;
    }
  }
  if (desktop == Desktop::kLabwc) {
    if (!std::filesystem::exists(HeadlessCompositor::Debian13Root() + "/usr/bin/labwc")) {
      run.error = "no Debian 13 root with labwc (scripts/make-debian13-root)";
      return run;
    }
    compositor.emplace(Compositor::kLabwc);
    if (compositor->socket().empty()) {
      run.error = "labwc did not start";
      return run;
    }
  }
  if (x11) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
      run.error = "Xvfb is not installed";
      return run;
    }
    display.emplace(desktop == Desktop::kX11Fit ? "1024x600" : "800x480");
    if (display->display().empty()) {
      run.error = "Xvfb did not start";
      return run;
    }
  }
  const pid_t x_server = display ? display->pid() : compositor ? compositor->pid() : -1;
  if (x_server > 0) {
    std::this_thread::sleep_for(kSettle);  // past its own start-up
    run.desktop_alone = Measure(x_server, -1, "");
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("panel-process-bench-" + std::to_string(getpid()) +
                                                (x11                  ? "-x11"
                                                 : IsWayland(desktop) ? "-wayland"
                                                                      : "-headless"));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "card");
  const std::string counter = (folder / "allocations").string();
  {
    const long zero = 0;
    const int fd = open(counter.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, &zero, sizeof(zero)) != sizeof(zero)) run.error = "no counter file";
    if (fd >= 0) close(fd);
  }
  BoxImage box((folder / "box.img").string());

  BoxImage floor_box((folder / "floor.img").string());

  std::vector<std::string> args{PANEL_BINARY, "--dsk", "1=" + box.path(), "--storage-card",
                                (folder / "card").string()};
  if (desktop == Desktop::kHeadless) args.push_back("--headless");
  if (desktop == Desktop::kX11Fit) args.insert(args.end(), {"--scale", "fit"});
  std::vector<std::string> environment{
      "LD_PRELOAD=" ALLOCATION_COUNTER_LIBRARY, "PANEL_ALLOCATION_COUNTER=" + counter,
      "PANEL_INSTANCE_NAMESPACE=process-bench-" + std::to_string(getpid()),
      "HOME=" + folder.string()};
  if (x11) {
    environment.push_back("DISPLAY=" + display->display());
    // No X server, no benchmark: SDL would fall back to its offscreen driver unnoticed.
    environment.push_back("SDL_VIDEODRIVER=x11");
  }
  if (compositor) environment.push_back("WAYLAND_DISPLAY=" + compositor->socket());
  for (const char* name : {"PATH", "SDL_RENDER_DRIVER", "XDG_RUNTIME_DIR"}) {
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  }
  if (profiling.callgrind) {
    args.insert(args.begin(), {"/usr/bin/valgrind", "--tool=callgrind",
                               "--callgrind-out-file=" + profiling.folder + "/" +
                                   DesktopName(desktop) + ".callgrind"});
  }
  {
    std::optional<Child> floor_process;
    floor_process.emplace(std::vector<std::string>{POLL_FLOOR_BINARY, "hidden", floor_box.path()},
                          std::vector<std::string>{});
    Child panel(args, environment);
    // Start-up allocates (fonts are loaded at the first repaint): wait until it is over.
    const Clock::time_point started = Clock::now();
    std::this_thread::sleep_for(kStartUp);
    for (long seen = -1; ReadCounter(counter) != seen && Clock::now() - started < kStartUpLimit;) {
      seen = ReadCounter(counter);
      std::this_thread::sleep_for(kQuietTime);
    }
    if (!panel.Running()) {
      run.error = "the panel did not start";
      return run;
    }
    // The floor's first ten ticks ask for no repaint, as the panel's.
    std::this_thread::sleep_until(started + kFloorStartUp);
    const std::string name = DesktopName(desktop);
    run.hidden = Measure(panel.pid(), x_server, counter, floor_process->pid(), &floor.hidden);
    Profile(profiling, name + "-hidden", panel.pid(), x_server);
    floor_process.reset();
    floor_process.emplace(std::vector<std::string>{POLL_FLOOR_BINARY, "shown", floor_box.path()},
                          std::vector<std::string>{});
    box.SetKey(kShowPanelKey);
    std::this_thread::sleep_for(kKeyHeld);
    box.SetKey(0);
    std::this_thread::sleep_for(kSettle);
    run.still = Measure(panel.pid(), x_server, counter, floor_process->pid(), &floor.still);
    Profile(profiling, name + "-still", panel.pid(), x_server);
    box.SetChanging(true);
    floor_box.SetChanging(true);
    std::this_thread::sleep_for(kSettle);
    run.changing = Measure(panel.pid(), x_server, counter, floor_process->pid(), &floor.changing);
    Profile(profiling, name + "-changing", panel.pid(), x_server);
    box.SetChanging(false);
    floor_box.SetChanging(false);
    run.peak_mb = PeakMemoryBytes(panel.pid()) / 1e6;
    run.ok = panel.Running();
    if (!run.ok) run.error = "the panel ended during the run";
    floor.ok = floor_process->Running();
    if (!floor.ok) floor.error = "poll_floor ended during the run";
  }
  std::filesystem::remove_all(folder);
  return run;
}

// `x11`: the X11 run of the same session, whose figures are the Wayland run's targets.
void PrintRun(const char* name, const Run& run, const Run& floor, Desktop desktop,
              const Run* x11 = nullptr) {
  std::printf("\n%s\n", name);
  if (!run.ok) {
    std::printf("  not measured: %s\n", run.error.c_str());
    return;
  }
  const bool on_desktop = desktop != Desktop::kHeadless;
  const struct {
    const char* situation;
    const Phase& phase;
    const Phase& floor;
    double target_headless;
    double target_x11;
    const Phase* x11;
  } rows[] = {
      {"hidden", run.hidden, floor.hidden, 0.1, 0.2, x11 ? &x11->hidden : nullptr},
      {"shown, still display", run.still, floor.still, 0.3, 1.0, x11 ? &x11->still : nullptr},
      {"shown, changing display", run.changing, floor.changing, 1.0, 2.0,
       x11 ? &x11->changing : nullptr},
  };
  // On a desktop one more column: the panel and the X server or compositor together, which
  // the target is for.
  const bool x11_desktop = desktop == Desktop::kX11 || desktop == Desktop::kX11Fit;
  const char* together = x11_desktop          ? "  panel + X server"
                         : IsWayland(desktop) ? "  panel + compositor"
                                              : "";
  // The ratio is of what the target is for (with the desktop, on a desktop) over the floor.
  std::printf("  %-26s %16s%s %6s %7s %7s %12s %6s %12s\n", "situation", "CPU % of a core",
              together, "floor", "x floor", "target", "wake-ups/s", "floor", "allocations");
  for (const auto& row : rows) {
    char with_desktop[32] = "";
    if (on_desktop) {
      std::snprintf(with_desktop, sizeof(with_desktop), " %*.2f",
                    static_cast<int>(std::strlen(together)) - 1, row.phase.with_x_percent);
    }
    char floor_cpu[32] = "-";
    char ratio[32] = "-";
    char floor_wakeups[32] = "-";
    if (floor.ok) {
      std::snprintf(floor_cpu, sizeof(floor_cpu), "%.2f", row.floor.cpu_percent);
      const double cpu = on_desktop ? row.phase.with_x_percent : row.phase.cpu_percent;
      if (row.floor.cpu_percent > 0) {
        std::snprintf(ratio, sizeof(ratio), "%.2fx", cpu / row.floor.cpu_percent);
      }
      std::snprintf(floor_wakeups, sizeof(floor_wakeups), "%.1f", row.floor.wakeups_per_second);
    }
    // On Wayland: no more than the X11 figure of the same run.
    char target[32] = "-";
    if (IsWayland(desktop)) {
      if (x11 != nullptr && x11->ok) {
        std::snprintf(target, sizeof(target), "<= %.2f", row.x11->with_x_percent);
      }
    } else {
      std::snprintf(target, sizeof(target), "<= %.1f",
                    x11_desktop ? row.target_x11 : row.target_headless);
    }
    char wakeups[32];
    if (&row.phase == &run.hidden) {
      std::snprintf(wakeups, sizeof(wakeups), "%.1f (< 50)", row.phase.wakeups_per_second);
    } else {
      std::snprintf(wakeups, sizeof(wakeups), "%.1f", row.phase.wakeups_per_second);
    }
    char allocations[32];
    std::snprintf(allocations, sizeof(allocations), "%ld (0)", row.phase.allocations);
    std::printf("  %-26s %16.2f%s %6s %7s %7s %12s %6s %12s\n", row.situation,
                row.phase.cpu_percent, with_desktop, floor_cpu, ratio, target, wakeups,
                floor_wakeups, allocations);
  }
  if (x11_desktop) {
    std::printf("  peak memory: %.1f MB (<= 60 MB without a GPU)\n", run.peak_mb);
  } else if (IsWayland(desktop)) {
    std::printf("  peak memory: %.1f MB (<= 40 MB)\n", run.peak_mb);
  } else {
    std::printf("  peak memory: %.1f MB\n", run.peak_mb);
  }
  if (run.desktop_alone) {
    std::printf("  %s alone, before the panel started: %.2f %% of a core, %.1f wake-ups/s\n",
                x11_desktop ? "the X server" : "the compositor", run.desktop_alone->cpu_percent,
                run.desktop_alone->wakeups_per_second);
  }
  std::printf("  (each situation measured for %lld s; allocations counted in that time)\n",
              static_cast<long long>(std::chrono::seconds(kMeasured).count()));
  if (!floor.ok) {
    std::printf("  floor not measured: %s\n", floor.error.c_str());
  } else {
    std::printf(
        "  floor: CPU and wake-ups of poll_floor, the polling alone (timers, direct reads,\n"
        "  hand-offs between two threads) with no work in it, measured beside the panel in the\n"
        "  same seconds: the panel cannot go below it%s\n",
        on_desktop ? " (the desktop has nothing to do for it)" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Profiling profiling;
  std::vector<std::string> asked;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--profile" && i + 1 < argc) {
      profiling.folder = std::filesystem::absolute(argv[++i]).string();
      std::filesystem::create_directories(profiling.folder);
    } else if (arg == "--callgrind") {
      profiling.callgrind = true;
    } else {
      asked.push_back(arg);
    }
  }
  if (profiling.callgrind && profiling.folder.empty()) {
    std::fprintf(stderr, "usage: panel_process_bench [--profile DIR [--callgrind]] [desktop...]\n");
    return 2;
  }
  const struct {
    Desktop desktop;
    const char* title;
  } desktops[] = {
      {Desktop::kHeadless, "panel, headless"},
      {Desktop::kX11, "panel in an X11 window under Xvfb"},
      {Desktop::kX11Fit, "panel at --scale fit (1.25) in an X11 window on a 1024 x 600 Xvfb"},
      {Desktop::kWayland, "panel as a layer surface of a headless sway 1.7 (Wayland)"},
      {Desktop::kLabwc, "panel as a layer surface of a headless labwc 0.8 (Wayland, Debian 13)"},
  };
  bool ok = true;
  std::optional<Run> x11;
  for (const auto& [desktop, title] : desktops) {
    const std::string name = DesktopName(desktop);
    if (!asked.empty() && std::find(asked.begin(), asked.end(), name) == asked.end()) continue;
    Run floor;
    const Run run = RunPanel(desktop, floor, profiling);
    // Wayland's targets are the X11 figures of the same session.
    PrintRun(title, run, floor, desktop, IsWayland(desktop) && x11 ? &*x11 : nullptr);
    if (desktop == Desktop::kX11) x11 = run;
    ok = ok && run.ok && floor.ok;
  }
  return ok ? 0 : 1;
}
