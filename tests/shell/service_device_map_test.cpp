// The device map the package's units give the panel: "DSK1:" to "DSK5:" on the links the udev
// rule makes, /dev/panel-box and /dev/panel-box2 to /dev/panel-box5. The real program, given a
// unit's map under a temporary folder in place of /dev, finds a box behind panel-box2 as
// "DSK2:".

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_file.h"
#include "support/loop_device.h"
#include "support/panel_process.h"

namespace {

// Reads the --dsk options out of a unit file and checks them twice: as text against the five
// expected links, then by starting the real program with them. The test parameter is the unit's
// file name under deploy, so both checks run for the system unit and the session unit. For the
// program run, /dev/ in the options is replaced by a folder under the fixture's temporary folder,
// where a symlink leads to a loop device over an image file. That check is skipped where loop
// devices are unavailable.
constexpr auto kBound = std::chrono::seconds(20);

// The values of the --dsk options of the unit's ExecStart line (continued lines joined).
std::vector<std::string> DeviceOptionsOf(const std::string& unit) {
  std::ifstream file(unit);
  std::stringstream text;
  text << file.rdbuf();
  // The pattern is a backslash followed by a newline. Putting a space in its place keeps the last
  // word of one line and the first word of the next apart.
  const std::string joined = std::regex_replace(text.str(), std::regex("\\\\\n"), " ");
  std::smatch exec_start;
  // The newline before the key ties it to the start of a line, and the "=" right after it rules
  // out keys such as ExecStartPre. Without a match the list is empty, which fails the comparison
  // with the five links.
  if (!std::regex_search(joined, exec_start, std::regex("\nExecStart=([^\n]*)"))) return {};
  std::istringstream words(exec_start[1].str());
  std::vector<std::string> options;
  for (std::string word; words >> word;) {
    // The second read replaces the option's name with its value, so "--dsk 2=/dev/panel-box2"
    // yields "2=/dev/panel-box2". A "--dsk" at the very end yields nothing.
    if (word == "--dsk" && words >> word) options.push_back(word);
  }
  return options;
}

class ServiceDeviceMapTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
    name_ = "service-device-map-" + std::to_string(getpid());
    folder_ = std::filesystem::temp_directory_path() / name_;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "card");
    std::filesystem::create_directories(folder_ / "dev");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string name_;
  std::filesystem::path folder_;
};

TEST_P(ServiceDeviceMapTest, MapsTheFiveDevicesOnTheBoxLinks) {
  EXPECT_THAT(DeviceOptionsOf(std::string(PANEL_SOURCE_DIR "/deploy/") + GetParam()),
              ::testing::ElementsAre("1=/dev/panel-box", "2=/dev/panel-box2", "3=/dev/panel-box3",
                                     "4=/dev/panel-box4", "5=/dev/panel-box5"));
}

TEST_P(ServiceDeviceMapTest, TheProgramFindsABoxBehindTheSecondLinkAsDsk2) {
  if (std::string why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  // 640 sectors of 512 bytes, enough to hold the mailbox sector 629.
  ImageFile file(640 * 512, "VARDELO0002");
  LoopDevice loop(file.path(), 512);
  ASSERT_TRUE(loop.attached()) << loop.error();
  // As udev makes it: a link to the device node.
  const std::filesystem::path dev = folder_ / "dev";
  // The other four links are left missing, so a box can be found through the second one alone.
  std::filesystem::create_symlink(loop.path(), dev / "panel-box2");

  PanelProcess::Options options;
  options.args = {"--headless", "--storage-card", (folder_ / "card").string()};
  for (const std::string& option :
       DeviceOptionsOf(std::string(PANEL_SOURCE_DIR "/deploy/") + GetParam())) {
    options.args.push_back("--dsk");
    // "2=/dev/panel-box2" becomes "2=", the temporary dev folder and "/panel-box2"; the device
    // number stays as the unit gives it.
    options.args.push_back(
        std::regex_replace(option, std::regex("=/dev/"), "=" + dev.string() + "/"));
  }
  options.env = {{"PANEL_INSTANCE_NAMESPACE", name_}};
  options.stderr_path = folder_ / "stderr.txt";
  PanelProcess panel(options);
  ASSERT_TRUE(panel.started());
  const std::string found =
      "panel: box found on DSK2: (" + (dev / "panel-box2").string() + "), version 2";
  // The signal below must wait for this line, or the program could end before it has looked at the
  // device.
  EXPECT_TRUE(panel.WaitForStderr(found, kBound)) << panel.Stderr();
  panel.Signal(SIGTERM);
  EXPECT_EQ(panel.WaitForExit(kBound), 0);
  const std::string map =
      "panel: device map: DSK1: " + dev.string() + "/panel-box, DSK2: " + dev.string() +
      "/panel-box2, DSK3: " + dev.string() + "/panel-box3, DSK4: " + dev.string() +
      "/panel-box4, DSK5: " + dev.string() + "/panel-box5\n";
  // Searching backwards from position 0 can match only at the start, so the map has to be the
  // first thing on stderr. It names all five paths, including those with no link behind them.
  EXPECT_EQ(panel.Stderr().rfind(map, 0), 0u) << panel.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Units, ServiceDeviceMapTest,
                         ::testing::Values("panel.service", "panel-session.service"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // The names follow the order of the two values above. A third unit
                           // would also be called "SessionService", and GoogleTest rejects
                           // duplicate names.
                           return info.index == 0 ? "SystemService" : "SessionService";
                         });

}  // namespace
