// The Linux device on real kernel block devices: loop devices over image files, with the
// box's 512-byte sectors and with 4096-byte ones, and an image file on a filesystem whose
// direct I/O needs 4096-byte alignment.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices/linux_block_device.h"
#include "support/box_write_guard.h"
#include "support/image_file.h"
#include "support/loop_device.h"

namespace {

// 327680 bytes, a multiple of both sector sizes: 640 sectors of 512 bytes or 80 of 4096, so
// neither loop device ends in a partial sector.
constexpr std::size_t kImageBytes = 640 * 512;

// Opens `device`, returning whether it opened and what it said on stderr.
bool OpenQuietly(LinuxBlockDevice& device, std::string* log) {
  ::testing::internal::CaptureStderr();
  // The result is held back until the capture has ended, so stderr is restored before the caller's
  // assertion can leave the test.
  const bool opened = device.Open();
  *log = ::testing::internal::GetCapturedStderr();
  return opened;
}

class KernelBlockDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty reason means loop devices can be used. Skipping in SetUp keeps the test body from
    // running at all.
    if (std::string why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(KernelBlockDeviceTest, WithTheBoxSectorSizeEveryTransferReachesTheDevice) {
  ImageFile file(kImageBytes, "VARDELO0002");
  LoopDevice loop(file.path(), 512);
  ASSERT_TRUE(loop.attached()) << loop.error();
  LinuxBlockDevice device(loop.path(), BoxWriteGuard());
  std::string log;
  ASSERT_TRUE(OpenQuietly(device, &log));
  EXPECT_EQ(log, "");
  EXPECT_TRUE(device.DirectIo());

  std::vector<std::uint8_t> buffer(5120);
  std::uint32_t moved = 0;
  ASSERT_TRUE(device.Read(629, 1, buffer, &moved));
  EXPECT_EQ(buffer[505], 0x11);
  // Changes the backing file behind the device's back. The next read must return 0x01; a copy
  // cached from the first read would still hold 0x11.
  file.Poke(629 * 512 + 505, 0x01);
  ASSERT_TRUE(device.Read(629, 10, buffer, &moved));
  EXPECT_EQ(moved, 5120u);
  EXPECT_EQ(buffer[505], 0x01);

  const std::vector<std::uint8_t> sector(512, 0xA5);
  EXPECT_FALSE(device.Write(629, 1, sector, &moved));  // no signature read yet
  ASSERT_TRUE(device.Read(597, 1, buffer, &moved));
  EXPECT_TRUE(device.Write(629, 1, sector, &moved));
  EXPECT_EQ(file.Bytes(629 * 512, 512), sector);
  // Sector 628 lies just before the written one, so its zeros show that the write did not start
  // too early.
  EXPECT_EQ(file.Bytes(628 * 512, 512), std::vector<std::uint8_t>(512, 0));
  // Sectors run from 0 to 639, so 640 is the first one outside. The signature has been read by
  // now, which leaves the position as the reason for the refusal, and the file must not grow.
  EXPECT_FALSE(device.Write(640, 1, sector, &moved));  // past the end
  EXPECT_EQ(file.Size(), kImageBytes);
}

TEST_F(KernelBlockDeviceTest, OtherSectorSizesAreRefusedOnceAndNeverWritten) {
  ImageFile file(kImageBytes, "VARDELO0002");
  // The whole image is kept for comparison at the end, so a stray write anywhere in it would show,
  // not just one at sector 629.
  const std::vector<std::uint8_t> before = file.Bytes(0, kImageBytes);
  LoopDevice loop(file.path(), 4096);
  ASSERT_TRUE(loop.attached()) << loop.error();
  LinuxBlockDevice device(loop.path(), BoxWriteGuard());

  std::string log;
  EXPECT_FALSE(OpenQuietly(device, &log));
  EXPECT_EQ(log, "panel: " + loop.path() +
                     ": logical sectors of 4096 bytes, but the box has 512-byte sectors; the "
                     "device is not used and never written\n");
  // Every reconnect tries again, silently.
  EXPECT_FALSE(OpenQuietly(device, &log));
  EXPECT_EQ(log, "");
  std::vector<std::uint8_t> sector(512, 0xA5);
  std::uint32_t moved = 0;
  EXPECT_FALSE(device.Read(597, 1, sector, &moved));
  EXPECT_FALSE(device.Write(629, 1, sector, &moved));
  EXPECT_EQ(file.Bytes(0, kImageBytes), before);
}

// An ext4 filesystem on a loop device with 4096-byte sectors, mounted for the test.
class MountedFilesystem {
 public:
  // Failures are stored in error_ instead of being thrown, and the test asserts on mounted(). The
  // process id in the folder name keeps test processes running side by side from sharing a mount
  // point.
  explicit MountedFilesystem(const std::string& device) {
    folder_ = std::filesystem::temp_directory_path() / ("panel-mnt-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    std::string output;
    if (RunShellCommand("mkfs.ext4 -q -F " + device, &output) != 0) {
      error_ = "mkfs.ext4 failed: " + output;
    } else if (mount(device.c_str(), folder_.c_str(), "ext4", 0, nullptr) != 0) {
      error_ = std::string("mount failed: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~MountedFilesystem() {
    // The unmount has to come first: remove() deletes only an empty folder and cannot delete one
    // that is still a mount point.
    if (mounted_) umount(folder_.c_str());
    std::filesystem::remove(folder_);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(KernelBlockDeviceTest, FileWhoseDirectIoNeedsLargerAlignmentUsesBufferedIo) {
  ImageFile backing(16 << 20, nullptr);
  LoopDevice loop(backing.path(), 4096);
  ASSERT_TRUE(loop.attached()) << loop.error();
  MountedFilesystem filesystem(loop.path());
  ASSERT_TRUE(filesystem.mounted()) << filesystem.error();
  {
    // The inner block destroys the device and the image file before the filesystem is unmounted; a
    // file still open there would make umount fail as busy. The loop device and its backing file
    // go last, in reverse order of declaration.
    ImageFile file(kImageBytes, "VARDELO0001", filesystem.folder());
    // Kernels before 6.1, and emulators that drop the fields, do not tell the alignment.
    struct statx info {};
    ASSERT_EQ(statx(AT_FDCWD, file.path().c_str(), 0, STATX_DIOALIGN, &info), 0);
    // statx can succeed without filling in these fields, so the mask bit is checked before the
    // value. An offset alignment of 0 means the file does not support direct I/O, which is not the
    // case under test.
    if ((info.stx_mask & STATX_DIOALIGN) == 0 || info.stx_dio_offset_align == 0) {
      GTEST_SKIP() << "the direct-I/O alignment is not reported here";
    }
    LinuxBlockDevice device(file.path(), BoxWriteGuard());
    std::string log;
    ASSERT_TRUE(OpenQuietly(device, &log));
    EXPECT_EQ(log, "panel: " + file.path() +
                       ": direct I/O here needs 4096-byte alignment; using synchronous "
                       "buffered I/O\n");
    EXPECT_FALSE(device.DirectIo());

    std::vector<std::uint8_t> buffer(5120);
    std::uint32_t moved = 0;
    ASSERT_TRUE(device.Read(629, 1, buffer, &moved));
    EXPECT_EQ(moved, 512u);
    EXPECT_EQ(buffer[505], 0x11);
    file.Poke(629 * 512 + 505, 0x01);
    ASSERT_TRUE(device.Read(629, 10, buffer, &moved));
    EXPECT_EQ(buffer[505], 0x01);

    const std::vector<std::uint8_t> sector(512, 0xA5);
    ASSERT_TRUE(device.Read(597, 1, buffer, &moved));
    EXPECT_TRUE(device.Write(629, 1, sector, &moved));
    EXPECT_EQ(file.Bytes(629 * 512, 512), sector);
    // Sectors 624 to 631 share one aligned 4096-byte range, so 629 and 630 are in the same one.
    // Zeros in 630 show that writing 512 bytes did not spill into the rest of that range.
    EXPECT_EQ(file.Bytes(630 * 512, 512), std::vector<std::uint8_t>(512, 0));
  }
}

}  // namespace
