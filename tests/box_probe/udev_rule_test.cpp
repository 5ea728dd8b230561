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

#include "box_probe/fuse_disk.h"
#include "support/image_file.h"
#include "support/loop_device.h"
#include "support/temp_directory.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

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

// How udev-rule-check runs.
struct UdevRun {
  std::string admin_rules;  // the administrator's rules file, when given
  std::string event = "add";
  std::string udev_data;  // a folder that keeps udev's database from one run to the next
};

// udev-rule-check's report on `devices`.
std::string UdevReport(const std::vector<std::string>& devices, const UdevRun& run = {}) {
  std::string command = "EVENT=" + run.event + " ";
  if (!run.admin_rules.empty()) command += "ADMIN_RULES=" + run.admin_rules + " ";
  if (!run.udev_data.empty()) command += "UDEV_DATA=" + run.udev_data + " ";
  command += PANEL_SOURCE_DIR "/tests/box_probe/udev-rule-check " PANEL_SOURCE_DIR
                              "/deploy/99-panel-box.rules " PANEL_PROGRAMS_DIR;
  for (const std::string& device : devices) command += " " + device;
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

  const std::string report = UdevReport({box.path(), plain.path(), second_box.path()});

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

// A change event (udevadm trigger, as a package upgrade runs it) that finds the box too busy to
// answer within the probe's second leaves it as the add event made it; one that gets an
// answer, here a failed read, decides anew.
TEST_F(UdevRuleTest, AChangeEventThatFindsTheBoxBusyLeavesItsGroupAndLink) {
  FuseDisk disk(BoxImage(), FuseDisk::SignatureReads::kServed);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  const TempDirectory udev_data;
  {
    LoopDevice box(disk.path(), 512);
    ASSERT_TRUE(box.attached()) << box.error();
    std::vector<std::string> a_box{
        "PANEL_BOX_LINK=panel-box", "PANEL_BOX_VERSION=2",        "UDISKS_AUTO=0",
        "UDISKS_IGNORE=1",          "UDISKS_PRESENTATION_HIDE=1", "UDISKS_PRESENTATION_NOPOLICY=1",
        "UDISKS_SYSTEM=1",          "link /dev/panel-box",        "node panel 660"};
    const std::string added = UdevReport(
        {box.path()}, {.admin_rules = "", .event = "add", .udev_data = udev_data.path()});
    EXPECT_THAT(ResultFor(added, box.path()), ElementsAreArray(a_box)) << added;

    disk.SetSignatureReads(FuseDisk::SignatureReads::kHeld);
    const std::string busy = UdevReport(
        {box.path()}, {.admin_rules = "", .event = "change", .udev_data = udev_data.path()});
    a_box.insert(a_box.begin() + 1, "PANEL_BOX_UNANSWERED=1");
    EXPECT_THAT(ResultFor(busy, box.path()), ElementsAreArray(a_box)) << busy;

    disk.ReleaseHeldReads();  // from now on its signature reads fail at once
    const std::string failing = UdevReport(
        {box.path()}, {.admin_rules = "", .event = "change", .udev_data = udev_data.path()});
    // Nothing of the box: no link, and its node as the test made it (udev's default group for
    // disks is given on "add" only).
    EXPECT_THAT(ResultFor(failing, box.path()), ElementsAre("node root 600")) << failing;
  }
}

// A partition table in sector 0 of `image`: one FAT partition over sectors 64 to 575.
void WritePartitionTable(const ImageFile& image) {
  constexpr std::size_t kEntry = 446;
  image.Poke(kEntry + 4, 0x0C);  // FAT32 (LBA)
  image.Poke(kEntry + 8, 64);    // first sector, little-endian
  image.Poke(kEntry + 13, 2);    // 512 sectors
  image.Poke(510, 0x55);
  image.Poke(511, 0xAA);
}

// A box whose sector 0 reads as a partition table has a partition device too. It is hidden
// from the automounters as the box is (a mounted partition would keep the panel's exclusive
// open of the box from succeeding), and gets no link or group; a plain disk's does not.
TEST_F(UdevRuleTest, APartitionOfABoxIsHiddenFromTheAutomountersToo) {
  ImageFile box_file(kImageBytes, "VARDELO0002");
  ImageFile plain_file(kImageBytes, nullptr);
  WritePartitionTable(box_file);
  WritePartitionTable(plain_file);
  LoopDevice box(box_file.path(), 512, LoopDevice::Partitions::kScanned);
  LoopDevice plain(plain_file.path(), 512, LoopDevice::Partitions::kScanned);
  ASSERT_TRUE(box.attached() && plain.attached());
  const std::string box_partition = box.path() + "p1";
  const std::string plain_partition = plain.path() + "p1";
  for (const std::string& partition : {box_partition, plain_partition}) {
    // A kernel built without partition-table readers (as this machine's may be) makes the
    // partition only when told where it is, as the table says.
    if (!std::filesystem::exists("/sys/class/block/" +
                                 std::filesystem::path(partition).filename().string())) {
      std::string output;
      const std::string disk = partition.substr(0, partition.size() - 2);
      ASSERT_EQ(RunShellCommand("addpart " + disk + " 1 64 512", &output), 0) << output;
    }
  }

  const std::string report = UdevReport({box.path(), box_partition, plain.path(), plain_partition});

  EXPECT_THAT(ResultFor(report, box.path()), ::testing::Contains("link /dev/panel-box")) << report;
  EXPECT_THAT(ResultFor(report, box_partition),
              ElementsAre("PANEL_BOX_VERSION=2", "UDISKS_AUTO=0", "UDISKS_IGNORE=1",
                          "UDISKS_PRESENTATION_HIDE=1", "UDISKS_PRESENTATION_NOPOLICY=1",
                          "UDISKS_SYSTEM=1", "node disk 660"))
      << report;
  EXPECT_THAT(ResultFor(report, plain_partition), ElementsAre("node disk 660")) << report;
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

  const std::string report = UdevReport(
      {box.path(), named.path()},
      {.admin_rules = (folder / "99-panel-box.rules").string(), .event = "add", .udev_data = ""});
  std::filesystem::remove_all(folder);

  EXPECT_THAT(ResultFor(report, named.path()), ElementsAre("link /dev/panel-box", "node panel 660"))
      << report;
  EXPECT_THAT(ResultFor(report, box.path()), ElementsAre("node disk 660")) << report;
}

}  // namespace
