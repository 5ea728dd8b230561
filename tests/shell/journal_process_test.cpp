// The journal of a real `panel` process: the lines an operator sees on stderr (the system
// journal under systemd), each once, and none with --quiet.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/panel_process.h"

namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

constexpr auto kBound = seconds(20);

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The card of these tests has no home launcher, which each start says.
constexpr char kNoLauncher[] =
    "panel: cannot start \\Storage Card\\App\\qvUX_Home.exe: no such file";

class JournalProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
    name_ = std::string("journal-process-") + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = std::filesystem::temp_directory_path() / name_;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "card");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  PanelProcess::Options Options(const std::string& stderr_name,
                                std::vector<std::string> extra = {}) const {
    PanelProcess::Options options;
    options.args = {"--headless", "--storage-card", (folder_ / "card").string()};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.env = {{"PANEL_INSTANCE_NAMESPACE", name_}};
    options.stderr_path = folder_ / stderr_name;
    return options;
  }

  std::string name_;
  std::filesystem::path folder_;
};

TEST_F(JournalProcessTest, StartWithTheSimulatedBoxAndASecondCopy) {
  PanelProcess panel(Options("first.txt"));
  ASSERT_TRUE(panel.started());
  ASSERT_TRUE(panel.WaitForStderr("panel: box found", kBound)) << panel.Stderr();

  PanelProcess second(Options("second.txt"));
  EXPECT_EQ(second.WaitForExit(kBound), 0);
  EXPECT_THAT(
      LinesOf(second.Stderr()),
      ElementsAre("panel: device map: DSK2: simulated box",
                  "panel: another copy is running; handing over to it and exiting", kNoLauncher));

  panel.Signal(SIGTERM);
  EXPECT_EQ(panel.WaitForExit(kBound), 0);
  const std::vector<std::string> lines = LinesOf(panel.Stderr());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "panel: device map: DSK2: simulated box");
  // The device thread finds the box while the start-up loads the settings.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
              ::testing::UnorderedElementsAre(
                  "panel: settings: using the defaults (qvSET.DAT: no such file)", kNoLauncher,
                  "panel: box found on DSK2: (simulated box), version 1"));
}

// Without a box the program runs on; what it says until it ends, and that --quiet silences it.
TEST_F(JournalProcessTest, NoBoxIsSaidOnceAndQuietSaysNothing) {
  const std::string no_box = (folder_ / "no-box").string();
  const std::vector<std::string> args = {"--dsk", "1=" + no_box, "--exit-after", "2000"};
  PanelProcess panel(Options("loud.txt", args));
  ASSERT_TRUE(panel.started());
  EXPECT_EQ(panel.WaitForExit(kBound), 0);
  const std::vector<std::string> lines = LinesOf(panel.Stderr());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "panel: device map: DSK1: " + no_box);
  // The device thread's first pass and the settings load run at the same time.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
              ::testing::UnorderedElementsAre(
                  "panel: settings: using the defaults (qvSET.DAT: no such file)", kNoLauncher,
                  "panel: waiting for the box on DSK1: to DSK5:"));

  std::vector<std::string> quiet_args = args;
  quiet_args.push_back("--quiet");
  PanelProcess quiet(Options("quiet.txt", quiet_args));
  ASSERT_TRUE(quiet.started());
  EXPECT_EQ(quiet.WaitForExit(kBound), 0);
  EXPECT_EQ(quiet.Stderr(), "");
}

}  // namespace
