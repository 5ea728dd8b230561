// The real `panel` program choosing its screen driver: a driver asked for that cannot run
// ends the program with exit code 1 and one line, writing nothing; `auto` without a display
// runs headless and saves no screen unless asked; a start-up step that fails ends the program
// with exit code 1 and a line naming the step.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/panel_process.h"
#include "support/poll_until.h"

namespace {

using std::chrono::seconds;

constexpr auto kBound = seconds(20);

// A folder of its own for each case: the storage card inside it, nothing else, so whatever
// the program writes shows up as a new file.
class ScreenChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
    name_ = "screen-choice-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name_.begin(), name_.end(), '/', '-');  // parameterised cases' names
    folder_ = std::filesystem::temp_directory_path() / name_;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "card");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  PanelProcess::Options ProcessOptions(std::vector<std::string> args,
                                       std::vector<std::pair<std::string, std::string>> env) {
    PanelProcess::Options options;
    options.args = {"--storage-card", (folder_ / "card").string(), "--no-demo-show"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = std::move(env);
    options.env.emplace_back("PANEL_INSTANCE_NAMESPACE", name_);
    options.stderr_path = folder_.parent_path() / (name_ + ".stderr");
    return options;
  }
  // Every file under the case's folder.
  std::vector<std::string> FilesWritten() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder_));
    }
    return files;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  std::string name_;
  std::filesystem::path folder_;
};

struct UnavailableCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  const char* line;  // the one line's beginning
};

class UnavailableDriverTest : public ScreenChoiceTest,
                              public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(UnavailableDriverTest, EndsWithExitCodeOneAndOneLineAndWritesNothing) {
  const UnavailableCase& c = GetParam();
  PanelProcess panel(ProcessOptions(c.args, c.env));
  ASSERT_TRUE(panel.started());
  EXPECT_EQ(panel.WaitForExit(kBound), 1) << panel.Stderr();
  const std::vector<std::string> lines = Lines(panel.Stderr());
  // The device map's line comes first (the box is set up before the screen); then one line.
  ASSERT_EQ(lines.size(), 2u) << panel.Stderr();
  EXPECT_EQ(lines[0].rfind("panel: device map: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind(c.line, 0), 0u) << lines[1];
  EXPECT_EQ(FilesWritten(), std::vector<std::string>{}) << panel.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, UnavailableDriverTest,
    ::testing::Values(
        // No DRM device on a test machine (nor a display to take).
        UnavailableCase{"KmsdrmByOption",
                        {"--screen", "kmsdrm"},
                        {},
                        "panel: screen driver \"kmsdrm\" cannot run: "},
        // The system unit's way of asking.
        UnavailableCase{"KmsdrmByEnvironment",
                        {},
                        {{"PANEL_SCREEN", "kmsdrm"}},
                        "panel: screen driver \"kmsdrm\" cannot run: "},
        UnavailableCase{"X11ServerUnreachable",
                        {"--screen", "x11"},
                        {{"DISPLAY", ":64997"}},
                        "panel: screen driver \"x11\" cannot run: cannot open display \":64997\""},
        // The user unit's way of asking, in a session whose display went away.
        UnavailableCase{"DesktopUnreachable",
                        {},
                        {{"PANEL_SCREEN", "desktop"}, {"DISPLAY", ":64997"}},
                        "panel: screen driver \"x11\" cannot run: cannot open display \":64997\""},
        UnavailableCase{"DesktopWithoutDisplay",
                        {"--screen", "desktop"},
                        {},
                        "panel: screen \"desktop\": no display named"},
        UnavailableCase{"UnknownName",
                        {"--screen", "framebuffer"},
                        {},
                        "panel: screen driver \"framebuffer\": no such driver"}),
    NameMember{});

TEST_F(ScreenChoiceTest, AutoWithoutDisplayRunsHeadlessAndSavesNoScreen) {
  PanelProcess panel(ProcessOptions({"--exit-after", "4000"}, {}));
  ASSERT_TRUE(panel.started());
  EXPECT_EQ(panel.WaitForExit(kBound), 0) << panel.Stderr();
  EXPECT_NE(panel.Stderr().find("panel: no display; running headless\n"), std::string::npos)
      << panel.Stderr();
  for (const std::string& file : FilesWritten()) {
    EXPECT_EQ(file.find(".png"), std::string::npos) << file;
  }
}

TEST_F(ScreenChoiceTest, TheDemoSavesTheScreenPeriodicallyWhenAsked) {
  const std::filesystem::path shot = folder_ / "screen.png";
  PanelProcess panel(ProcessOptions({"--screenshot-every", "1", shot.string()}, {}));
  ASSERT_TRUE(panel.started());
  ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(shot); }, kBound));
  // Saved again a period later: the file is replaced.
  std::filesystem::remove(shot);
  ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(shot); }, kBound));
  panel.Signal(SIGTERM);
  EXPECT_EQ(panel.WaitForExit(kBound), 0) << panel.Stderr();
  std::ifstream png(shot, std::ios::binary);
  char signature[8] = {};
  png.read(signature, sizeof signature);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

struct StartUpFailureCase {
  const char* name;
  const char* failing_call;
  const char* step;
};

class StartUpFailureTest : public ScreenChoiceTest,
                           public ::testing::WithParamInterface<StartUpFailureCase> {};

TEST_P(StartUpFailureTest, EndsWithExitCodeOneAndALineNamingTheStep) {
  const StartUpFailureCase& c = GetParam();
  PanelProcess panel(ProcessOptions({"--screen", "headless", "--fail-call", c.failing_call}, {}));
  ASSERT_TRUE(panel.started());
  EXPECT_EQ(panel.WaitForExit(kBound), 1) << panel.Stderr();
  EXPECT_NE(panel.Stderr().find(std::string("panel: start-up failed: ") + c.step + "\n"),
            std::string::npos)
      << panel.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartUpFailureTest,
    ::testing::Values(
        StartUpFailureCase{"WindowClass", "RegisterClassW", "registering the main window's class"},
        StartUpFailureCase{"MainWindow", "CreateWindowExW", "creating the main window"},
        StartUpFailureCase{"DeviceThread", "CreateThread", "starting the device thread"},
        StartUpFailureCase{"Frames", "CreateDIBSection", "creating the display frames"}),
    NameMember{});

}  // namespace
