// The package's udev rule, as `udevadm test` applies it (with the system's own rules) to loop
// devices that a test-only rule marks as USB disks, in a mount namespace of its own where
// nothing of this machine's devices or udev state changes (see udev-rule-check). Needs root
// and the udev package (deps/debian-packages.txt).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(UdevRuleTest, ABoxGetsThePanelGroupItsLinkAndNoAutomountAndAPlainDiskNothing) {
  if (std::string why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  ImageFile box_file(kImageBytes, "VARDELO0002");
  ImageFile plain_file(kImageBytes, nullptr);
  ImageFile second_box_file(kImageBytes, "VARDELO0001");
  LoopDevice box(box_file.path(), 512);
  LoopDevice plain(plain_file.path(), 512);
  LoopDevice second_box(second_box_file.path(), 512);
  ASSERT_TRUE(box.attached() && plain.attached() && second_box.attached());

  std::string report;
  const int status =
      RunShellCommand(std::string(PANEL_SOURCE_DIR "/tests/box_probe/udev-rule-check ") +
                          PANEL_SOURCE_DIR "/deploy/99-panel-box.rules " + PANEL_PROGRAMS_DIR +
                          " " + box.path() + " " + plain.path() + " " + second_box.path(),
                      &report);
  ASSERT_EQ(status, 0) << report;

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

}  // namespace
