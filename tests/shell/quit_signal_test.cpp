// A quit signal at any moment of a real `panel` process's life ends it in order with exit
// code 0: before any window exists, while the screen driver starts, and while the device
// thread still waits for a box.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/case_names.h"
#include "support/home_launcher.h"
#include "support/panel_process.h"
#include "support/poll_until.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kStartBound = seconds(20);
constexpr auto kExitBound = seconds(20);

// The moment, seen from outside, at which the signal is sent.
enum class Moment {
  kSignalsBlocked,   // the program's first step: nothing else exists yet
  kDeviceMapLine,    // the platform exists; the screen driver and the windows do not yet
  kHeadlessNotice,   // no display: printed just before the main window is made
  kLauncherStarted,  // the main window exists; the device thread is about to look for the box
  kWaitingForBox,    // the device thread waits for a box that never comes
};

struct QuitCase {
  const char* name;
  Moment moment;
  int signal;
  bool offscreen_driver;  // the SDL driver starts (slowly) while the signal arrives
};

class QuitSignalTest : public ::testing::TestWithParam<QuitCase> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
    name_ = "quit-signal-" + std::to_string(getpid()) + "-" + GetParam().name;
    folder_ = std::filesystem::temp_directory_path() / name_;
    std::filesystem::remove_all(folder_);
    // The home launcher leaves a mark: by then the main window exists.
    WriteHomeLauncher(folder_ / "card", ": > '" + (folder_ / "launched").string() + "'\n");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  PanelProcess::Options ProcessOptions() const {
    PanelProcess::Options options;
    // A box path that never appears: the device thread waits in its discovery loop.
    options.args = {"--storage-card", (folder_ / "card").string(), "--dsk",
                    "1=" + (folder_ / "no-box").string()};
    options.env = {{"PANEL_INSTANCE_NAMESPACE", name_}};
    if (GetParam().offscreen_driver) options.env.emplace_back("SDL_VIDEODRIVER", "offscreen");
    options.stderr_path = folder_ / "stderr.txt";
    return options;
  }

  std::string name_;
  std::filesystem::path folder_;
};

bool QuitSignalsBlocked(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
    const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    return (blocked & wanted) == wanted;
  }
  return false;
}

TEST_P(QuitSignalTest, EndsTheProgramWithExitCodeZero) {
  const QuitCase& c = GetParam();
  PanelProcess panel(ProcessOptions());
  ASSERT_TRUE(panel.started());
  switch (c.moment) {
    case Moment::kSignalsBlocked:
      ASSERT_TRUE(PollUntil([&] { return QuitSignalsBlocked(panel.pid()); }, kStartBound));
      break;
    case Moment::kDeviceMapLine:
      ASSERT_TRUE(panel.WaitForStderr("panel: device map: DSK1: ", kStartBound)) << panel.Stderr();
      break;
    case Moment::kWaitingForBox:
      ASSERT_TRUE(panel.WaitForStderr("panel: waiting for the box", kStartBound)) << panel.Stderr();
      break;
    case Moment::kHeadlessNotice:
      ASSERT_TRUE(panel.WaitForStderr("running headless", kStartBound)) << panel.Stderr();
      break;
    case Moment::kLauncherStarted:
      ASSERT_TRUE(
          PollUntil([&] { return std::filesystem::exists(folder_ / "launched"); }, kStartBound))
          << panel.Stderr();
      break;
  }
  panel.Signal(c.signal);
  EXPECT_EQ(panel.WaitForExit(kExitBound), 0) << panel.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, QuitSignalTest,
    ::testing::Values(
        QuitCase{"TermAtFirstStep", Moment::kSignalsBlocked, SIGTERM, false},
        QuitCase{"IntAtFirstStep", Moment::kSignalsBlocked, SIGINT, false},
        QuitCase{"TermWhileScreenDriverStarts", Moment::kSignalsBlocked, SIGTERM, true},
        QuitCase{"TermAtDeviceMap", Moment::kDeviceMapLine, SIGTERM, false},
        QuitCase{"TermWhileScreenDriverStartsAfterDeviceMap", Moment::kDeviceMapLine, SIGTERM,
                 true},
        QuitCase{"TermBeforeMainWindow", Moment::kHeadlessNotice, SIGTERM, false},
        QuitCase{"TermAtLauncher", Moment::kLauncherStarted, SIGTERM, false},
        QuitCase{"IntAtLauncherOnScreen", Moment::kLauncherStarted, SIGINT, true},
        QuitCase{"TermWhileWaitingForBox", Moment::kWaitingForBox, SIGTERM, false},
        QuitCase{"IntWhileWaitingForBox", Moment::kWaitingForBox, SIGINT, false},
        QuitCase{"TermWhileWaitingForBoxOnScreen", Moment::kWaitingForBox, SIGTERM, true}),
    NameMember{});

}  // namespace
