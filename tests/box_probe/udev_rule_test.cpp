// The package's udev rule, as `udevadm test` applies it (with the system's own rules) to loop
// devices that a test-only rule marks as USB disks, in a mount namespace of its own where
// nothing of this machine's devices or udev state changes (see udev-rule-check). Needs root
// and the udev package (deps/debian-packages.txt).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/image_file.h"
#include "support/loop_device.h"

namespace {

using ::testing::ElementsAre;

constexpr std::size_t kImageBytes = 640 * 512;

// What udev-rule-check said about `device`, sorted, without the links every disk gets.
std::vector<std::string> ResultFor(const std::string& report, const std::string& device) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  const std::string prefix = device + ": ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    line.erase(0, prefix.size());
    if (line.rfind("link /dev/block/", 0) == 0 || line.rfind("link /dev/disk/", 0) == 0) continue;
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// udev-rule-check's report on `devices`, with `admin_rules` (when given) as the
// administrator's rules file.
std::string UdevReport(const std::vector<const LoopDevice*>& devices,
                       const std::string& admin_rules = {}) {
  std::string command = admin_rules.empty() ? "" : "ADMIN_RULES=" + admin_rules + " ";
  command += PANEL_SOURCE_DIR "/tests/box_probe/udev-rule-check " PANEL_SOURCE_DIR
                              "/deploy/99-panel-box.rules " PANEL_PROGRAMS_DIR;
  for (const LoopDevice* device : devices) command += " " + device->path();
  std::string report;
  const int status = RunShellCommand(command, &report);
  EXPECT_EQ(status, 0) << report;
  return report;
}

class UdevRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(UdevRuleTest, ABoxGetsThePanelGroupItsLinkAndNoAutomountAndAPlainDiskNothing) {
  ImageFile box_file(kImageBytes, "VARDELO0002");
  ImageFile plain_file(kImageBytes, nullptr);
  ImageFile second_box_file(kImageBytes, "VARDELO0001");
  LoopDevice box(box_file.path(), 512);
  LoopDevice plain(plain_file.path(), 512);
  LoopDevice second_box(second_box_file.path(), 512);
  ASSERT_TRUE(box.attached() && plain.attached() && second_box.attached());

  const std::string report = UdevReport({&box, &plain, &second_box});

  EXPECT_THAT(
      ResultFor(report, box.path()),
      ElementsAre("PANEL_BOX_LINK=panel-box", "PANEL_BOX_VERSION=2", "UDISKS_AUTO=0",
                  "UDISKS_IGNORE=1", "UDISKS_PRESENTATION_HIDE=1", "UDISKS_PRESENTATION_NOPOLICY=1",
                  "UDISKS_SYSTEM=1", "link /dev/panel-box", "node panel 660"))
      << report;
  EXPECT_THAT(ResultFor(report, plain.path()), ElementsAre("node disk 660")) << report;
  EXPECT_THAT(
      ResultFor(report, second_box.path()),
      ElementsAre("PANEL_BOX_LINK=panel-box2", "PANEL_BOX_VERSION=1", "UDISKS_AUTO=0",
                  "UDISKS_IGNORE=1", "UDISKS_PRESENTATION_HIDE=1", "UDISKS_PRESENTATION_NOPOLICY=1",
                  "UDISKS_SYSTEM=1", "link /dev/panel-box2", "node panel 660"))
      << report;
}

// The old way: the administrator's copy of the rule, naming a disk by its ids (here by its
// kernel name), takes the package rule's place, so that disk is the box, and only it.
TEST_F(UdevRuleTest, TheAdministratorsOwnRuleOfTheSameNameWins) {
  ImageFile box_file(kImageBytes, "VARDELO0002");
  ImageFile named_file(kImageBytes, nullptr);
  LoopDevice box(box_file.path(), 512);
  LoopDevice named(named_file.path(), 512);
  ASSERT_TRUE(box.attached() && named.attached());
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("panel-admin-rules-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "99-panel-box.rules")
      << "SUBSYSTEM==\"block\", KERNEL==\""
      << std::filesystem::path(named.path()).filename().string()
      << "\", SYMLINK+=\"panel-box\", GROUP=\"panel\", MODE=\"0660\"\n";

  const std::string report = UdevReport({&box, &named}, (folder / "99-panel-box.rules").string());
  std::filesystem::remove_all(folder);

  EXPECT_THAT(ResultFor(report, named.path()), ElementsAre("link /dev/panel-box", "node panel 660"))
      << report;
  EXPECT_THAT(ResultFor(report, box.path()), ElementsAre("node disk 660")) << report;
}

}  // namespace
