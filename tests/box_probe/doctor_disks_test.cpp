// `panel doctor` on real kernel block devices (loop devices, some over the tests' FUSE disk):
// whether each is a box, and each thing that keeps the panel from a box, in its words.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "box_probe/fuse_disk.h"
#include "support/background_command.h"
#include "support/doctor_run.h"
#include "support/image_file.h"
#include "support/loop_device.h"
#include "support/panel_process.h"
#include "support/poll_until.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageBytes = 640 * 512;
constexpr char kBox[] = "VARDELO0002";

// Whether a process other than `except` has `device` open (another test's losetup may, for a
// moment, one that a loop device's number passed from).
bool OpenElsewhere(const std::string& device, pid_t except) {
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(except)) {
      continue;
    }
    std::error_code gone;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", gone)) {
      if (fs::read_symlink(fd.path(), gone) == device) return true;
    }
  }
  return false;
}

class DoctorDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  // The doctor looking at `disk` (named, and the panel's DSK1: `dsk`) with a good card and no
  // screen asked for, once no process but `holder` has the disk open.
  std::unique_ptr<DoctorRun> Look(const std::string& disk, const std::string& dsk,
                                  const std::vector<std::string>& runner = {},
                                  pid_t holder = 0) const {
    EXPECT_TRUE(PollUntil([&] { return !OpenElsewhere(disk, holder); }, std::chrono::seconds(10)));
    auto run = std::make_unique<DoctorRun>(
        std::vector<std::string>{disk, "--dsk", "1=" + dsk, "--storage-card", card_.path(),
                                 "--screen", "headless"},
        std::map<std::string, std::string>{}, runner);
    EXPECT_TRUE(run->WaitForEnd(std::chrono::seconds(30))) << run->output();
    return run;
  }
  // Where no link is: the panel's DSK1: when the test gives it none.
  std::string NoLink() const { return card_.path() + "/no-link"; }

  TempDirectory card_;
};

void ExpectCheck(const std::unique_ptr<DoctorRun>& run, const std::string& name, bool ok,
                 const std::string& found, const std::string& todo = "") {
  const nlohmann::json check = run->Check(name);
  ASSERT_FALSE(check.is_null()) << name << "\n" << run->output();
  EXPECT_EQ(check.value("ok", !ok), ok) << name << "\n" << run->output();
  EXPECT_NE(check.value("found", "").find(found), std::string::npos) << name << "\n"
                                                                     << run->output();
  EXPECT_NE(check.value("todo", "").find(todo), std::string::npos) << name << "\n" << run->output();
}

// What a disk is, by what it holds and its sectors.
struct KindCase {
  const char* name;
  const char* signature;
  int sector_size;
  const char* found;
};

class DoctorDiskKindTest : public DoctorDiskTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DoctorDiskKindTest, SaysWhatTheDiskIs) {
  ImageFile image(kImageBytes, GetParam().signature);
  LoopDevice disk(image.path(), GetParam().sector_size);
  ASSERT_TRUE(disk.attached()) << disk.error();
  const auto run = Look(disk.path(), NoLink());
  ExpectCheck(run, "disk " + disk.path(), true, GetParam().found);
  // No box behind the panel's devices (DSK1: names nothing).
  ExpectCheck(run, "panel devices", false, "missing: " + NoLink());
  EXPECT_EQ(run->exit_code(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    , DoctorDiskKindTest,
    ::testing::Values(KindCase{"Box", kBox, 512, "512-byte sectors: a version 2 box"},
                      KindCase{"FirstVersionBox", "VARDELO0001", 512, "a version 1 box"},
                      KindCase{"PlainDisk", nullptr, 512, "no box (no box signature in sector"},
                      KindCase{"FourKilobyteSectors", kBox, 4096,
                               "no box (a box has 512-byte sectors)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel given the box itself: every check is fine, and the exit code says so.
TEST_F(DoctorDiskTest, ABoxThePanelIsGivenHasNothingWrong) {
  ImageFile image(kImageBytes, kBox);
  LoopDevice box(image.path(), 512);
  ASSERT_TRUE(box.attached()) << box.error();
  const auto run = Look(box.path(), box.path());
  ExpectCheck(run, "link of " + box.path(), true, box.path() + ", the panel's DSK1:");
  ExpectCheck(run, "access to " + box.path(), true, "you (root) can read and write it");
  ExpectCheck(run, "use of " + box.path(), true, "not mounted, and open in nothing");
  ExpectCheck(run, "panel devices", true, "DSK1: " + box.path() + " -> " + box.path() + " (a box)");
  EXPECT_EQ(run->exit_code(), 0) << run->output();
}

TEST_F(DoctorDiskTest, ABoxWithoutItsLinkIsAProblem) {
  ImageFile image(kImageBytes, kBox);
  LoopDevice box(image.path(), 512);
  ASSERT_TRUE(box.attached()) << box.error();
  const auto run = Look(box.path(), NoLink());
  ExpectCheck(run, "link of " + box.path(), false, "no /dev/panel-box link names it", "udev");
  ExpectCheck(run, "panel devices", false, "missing", "see the box's link above");
}

// Another user: one who may not read the box cannot tell whether it is one; one who may read
// but not write it is told how to get the right.
TEST_F(DoctorDiskTest, AUserWhoMayNotOpenTheBoxIsToldWhatToDo) {
  ImageFile image(kImageBytes, kBox);
  LoopDevice box(image.path(), 512);
  ASSERT_TRUE(box.attached()) << box.error();
  const std::vector<std::string> as_nobody{"/usr/sbin/runuser", "-u", "nobody", "--"};
  chmod(card_.path().c_str(), 0777);

  ASSERT_EQ(chmod(box.path().c_str(), 0600), 0);
  const auto unreadable = Look(box.path(), box.path(), as_nobody);
  ExpectCheck(unreadable, "disk " + box.path(), false, "you may not read it", "sudo panel doctor");
  ExpectCheck(unreadable, "panel devices", false, "not known", "sudo panel doctor");

  ASSERT_EQ(chmod(box.path().c_str(), 0644), 0);
  const auto read_only = Look(box.path(), box.path(), as_nobody);
  ExpectCheck(read_only, "disk " + box.path(), true, "a version 2 box");
  // With a service user (the package made one), the udev rule's group is the answer; without,
  // the user's own membership.
  ExpectCheck(read_only, "access to " + box.path(), false,
              " 644; you (nobody) cannot read and write it",
              getpwnam("panel") != nullptr ? "udev" : "sudo adduser nobody ");
}

TEST_F(DoctorDiskTest, AProgramThatHasTheBoxOpenIsNamed) {
  ImageFile image(kImageBytes, kBox);
  LoopDevice box(image.path(), 512);
  ASSERT_TRUE(box.attached()) << box.error();
  const BackgroundCommand holder("exec 3<>" + box.path() + "; exec sleep 60");
  ASSERT_GT(holder.pid(), 0);
  const std::string held = "/proc/" + std::to_string(holder.pid()) + "/fd/3";
  ASSERT_TRUE(PollUntil(
      [&] {
        std::error_code error;
        std::string program;
        std::getline(std::ifstream("/proc/" + std::to_string(holder.pid()) + "/comm"), program);
        return fs::read_symlink(held, error) == box.path() && program == "sleep";
      },
      std::chrono::seconds(10)));
  const auto run = Look(box.path(), box.path(), {}, holder.pid());
  ExpectCheck(run, "use of " + box.path(), false,
              "open in sleep (process " + std::to_string(holder.pid()) + ")", "end sleep");
}

// A box whose sector 0 reads as a partition table, with a file system on that partition,
// mounted (by hand or by an automounter).
TEST_F(DoctorDiskTest, AMountedPartitionOfTheBoxIsNamed) {
  constexpr std::size_t kBigImage = 4096 * 512;
  ImageFile image(kBigImage, kBox);
  // One partition past the mailbox, sectors 1024 to 4095.
  constexpr std::size_t kEntry = 446;
  image.Poke(kEntry + 4, 0x83);
  image.Poke(kEntry + 9, 0x04);   // first sector 1024
  image.Poke(kEntry + 13, 0x0C);  // 3072 sectors
  image.Poke(510, 0x55);
  image.Poke(511, 0xAA);
  LoopDevice box(image.path(), 512, LoopDevice::Partitions::kScanned);
  ASSERT_TRUE(box.attached()) << box.error();
  const std::string partition = box.path() + "p1";
  std::string output;
  if (!fs::exists(partition)) {
    // A kernel without partition-table readers makes it when told where it is.
    ASSERT_EQ(RunShellCommand("addpart " + box.path() + " 1 1024 3072", &output), 0) << output;
  }
  ASSERT_EQ(RunShellCommand("mkfs.ext4 -q " + partition, &output), 0) << output;
  const TempDirectory point;
  ASSERT_EQ(mount(partition.c_str(), point.path().c_str(), "ext4", 0, nullptr), 0)
      << std::strerror(errno);
  const auto run = Look(box.path(), box.path());
  umount(point.path().c_str());
  ExpectCheck(run, "use of " + box.path(), false, "mounted: " + partition + " on " + point.path(),
              "sudo umount " + point.path());
}

// A disk whose signature read never returns: the doctor says so within about a second.
TEST_F(DoctorDiskTest, ADiskThatNeverAnswersDoesNotHangIt) {
  FuseDisk disk(BoxImage(), FuseDisk::SignatureReads::kHeld);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  {
    LoopDevice silent(disk.path(), 512);
    ASSERT_TRUE(silent.attached()) << silent.error();
    const auto run = Look(silent.path(), silent.path());
    ExpectCheck(run, "disk " + silent.path(), false, "did not answer within a second",
                "unplug it and plug it in again");
    disk.ReleaseHeldReads();  // the doctor's reader ends with its read
  }
}

}  // namespace
