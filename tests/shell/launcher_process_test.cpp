// The home launcher as the real `panel` starts it: read back from /proc, it has no signal
// blocked or ignored and holds none of the panel's descriptors; a launcher script's `$0` is its
// own path.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/home_launcher.h"
#include "support/panel_process.h"
#include "support/poll_until.h"

namespace {

using std::chrono::seconds;

// The value of one "Name:\tvalue" line of /proc/<pid>/status, empty when absent.
std::string StatusField(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      const std::size_t value = line.find_first_not_of(" \t", name.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

std::set<int> OpenDescriptors(pid_t pid) {
  std::set<int> fds;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

TEST(LauncherProcessTest, StartsByItsPathWithNoSignalBlockedOrIgnoredAndNoneOfThePanelsFiles) {
  if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
  const std::string name = "launcher-process-" + std::to_string(getpid());
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(folder);
  // The launcher tells its name and process id, then becomes a program that stays to be
  // looked at.
  const std::string name_file = (folder / "launcher.name").string();
  const std::string pid_file = (folder / "launcher.pid").string();
  const std::filesystem::path launcher = WriteHomeLauncher(
      folder / "card", "echo \"$0\" > '" + name_file + "'\necho $$ > '" + pid_file + ".new'\nmv '" +
                           pid_file + ".new' '" + pid_file + "'\nexec sleep 60\n");

  PanelProcess::Options options;
  options.args = {"--headless", "--storage-card", (folder / "card").string()};
  options.env = {{"PANEL_INSTANCE_NAMESPACE", name}};
  options.stderr_path = folder / "stderr.txt";
  PanelProcess panel(options);
  ASSERT_TRUE(panel.started());

  ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(pid_file); }, seconds(20)))
      << panel.Stderr();
  pid_t launcher_pid = 0;
  std::ifstream(pid_file) >> launcher_pid;
  ASSERT_GT(launcher_pid, 0);
  // So `cd "$(dirname "$0")"` in a launcher finds its folder on the card.
  std::string launcher_name;
  std::getline(std::ifstream(name_file), launcher_name);
  EXPECT_EQ(launcher_name, launcher.string());
  ASSERT_TRUE(PollUntil([&] { return StatusField(launcher_pid, "Name") == "sleep"; }, seconds(20)));

  // The panel itself blocks SIGINT and SIGTERM for its supervisor; its launcher must not.
  EXPECT_EQ(StatusField(launcher_pid, "SigBlk"), "0000000000000000");
  // No signal ignored either. (The C library keeps its own two internal signals, 32 and 33,
  // from the panel's reset; a program's C library sets them up again when it needs them.)
  const unsigned long long ignored = std::stoull(StatusField(launcher_pid, "SigIgn"), nullptr, 16);
  EXPECT_EQ(ignored & ~((1ull << 31) | (1ull << 32)), 0u) << std::hex << ignored;
  // Just after the exec, the loader may still hold one of `sleep`'s libraries open; a
  // descriptor the launch leaked stays, so the set must settle to the standard three.
  const std::set<int> expected{0, 1, 2};
  EXPECT_TRUE(PollUntil([&] { return OpenDescriptors(launcher_pid) == expected; }, seconds(5)))
      << "still open: " << ::testing::PrintToString(OpenDescriptors(launcher_pid));

  // So a stop reaches it.
  kill(launcher_pid, SIGTERM);
  EXPECT_TRUE(PollUntil(
      [&] {
        return !std::filesystem::exists("/proc/" + std::to_string(launcher_pid)) ||
               StatusField(launcher_pid, "State").rfind("Z", 0) == 0;
      },
      seconds(20)));

  panel.Signal(SIGTERM);
  EXPECT_EQ(panel.WaitForExit(seconds(20)), 0) << panel.Stderr();
  std::filesystem::remove_all(folder);
}

}  // namespace
