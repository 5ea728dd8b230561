/*
 * Checks LinuxBlockDevice on ordinary image files, first directly and then through the Win32-style
 * calls that the link uses. The direct tests run twice, with the constructor's last argument true
 * and false, and cover fresh reads, exclusive opening, the signature needed before a write, and
 * the end of the file. The mapped tests bind a path to a DSK number with MapBlockDevicePath, open
 * it by name with CreateFileW, and send requests through DeviceIoControl.
 */
#include "platform/devices/linux_block_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link/link_fixture.h"
#include "platform/devices/device_system.h"
#include "support/box_write_guard.h"
#include "support/image_file.h"

namespace {

constexpr std::size_t kImageBytes = 640 * 512;

// The parameter is the last constructor argument. False must give the fallback; true may still end
// up there, so the tests ask DirectIo() instead of assuming direct I/O.
class LinuxBlockDeviceTest : public ::testing::TestWithParam<bool> {};

TEST_P(LinuxBlockDeviceTest, EveryReadReachesTheFile) {
  ImageFile file(kImageBytes, "VARDELO0001");
  LinuxBlockDevice device(file.path(), BoxWriteGuard(), GetParam());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(device.Open());
  std::string log = ::testing::internal::GetCapturedStderr();
  if (!GetParam()) {
    EXPECT_FALSE(device.DirectIo());
  }
  // One line on stderr exactly when the fallback is in use.
  EXPECT_EQ(log.empty(), device.DirectIo()) << log;

  std::vector<std::uint8_t> buffer(5120);
  std::uint32_t moved = 0;
  ASSERT_TRUE(device.Read(629, 1, buffer, &moved));
  EXPECT_EQ(moved, 512u);
  EXPECT_EQ(buffer[505], 0x11);
  file.Poke(629 * 512 + 505, 0x01);
  ASSERT_TRUE(device.Read(629, 10, buffer, &moved));
  EXPECT_EQ(moved, 5120u);
  EXPECT_EQ(buffer[505], 0x01);
  // Byte 505 of the second sector read, 630, is still zero, so the changed byte was returned at
  // its own place and not repeated in each sector.
  EXPECT_EQ(buffer[512 + 505], 0x00);
}

TEST_P(LinuxBlockDeviceTest, SecondExclusiveOpenFailsUntilTheFirstCloses) {
  ImageFile file(kImageBytes, "VARDELO0001");
  LinuxBlockDevice first(file.path(), BoxWriteGuard(), GetParam());
  LinuxBlockDevice second(file.path(), BoxWriteGuard(), GetParam());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(first.Open());
  // Exclusion holds within one object as well: opening it again while it is open fails, and that
  // failure must not release the first open.
  EXPECT_FALSE(first.Open());
  EXPECT_FALSE(second.Open());
  first.Close();
  EXPECT_TRUE(second.Open());
  ::testing::internal::GetCapturedStderr();
}

TEST_P(LinuxBlockDeviceTest, WritesOnlyAfterTheSignatureWasReadThroughThisOpen) {
  ImageFile file(kImageBytes, "VARDELO0002");
  LinuxBlockDevice device(file.path(), BoxWriteGuard(), GetParam());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(device.Open());
  ::testing::internal::GetCapturedStderr();
  std::vector<std::uint8_t> sector(512, 0xA5);
  std::uint32_t moved = 0;

  EXPECT_FALSE(device.Write(629, 1, sector, &moved));
  // The refused write carried 0xA5, so finding 0x11 still in the file shows that nothing was
  // written before the refusal.
  EXPECT_EQ(file.Bytes(629 * 512, 1)[0], 0x11);

  std::vector<std::uint8_t> signature(512);
  ASSERT_TRUE(device.Read(597, 1, signature, &moved));
  EXPECT_TRUE(device.Write(629, 1, sector, &moved));
  EXPECT_EQ(moved, 512u);
  EXPECT_EQ(file.Bytes(629 * 512, 512), sector);

  // A new open starts without the signature again.
  device.Close();
  ASSERT_TRUE(device.Open());
  EXPECT_FALSE(device.Write(629, 1, sector, &moved));
}

TEST_P(LinuxBlockDeviceTest, ForeignSignatureKeepsTheDeviceReadOnly) {
  // Near misses of an accepted signature such as VARDELO0001: one without the digits, one
  // unrelated, and one in lower case. Reading stays possible with each of them; only the write is
  // refused.
  for (const char* signature : {"VARDELO", "NTFS    ", "vardelo0001"}) {
    ImageFile file(kImageBytes, signature);
    LinuxBlockDevice device(file.path(), BoxWriteGuard(), GetParam());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(device.Open());
    ::testing::internal::GetCapturedStderr();
    std::vector<std::uint8_t> buffer(512);
    std::uint32_t moved = 0;
    ASSERT_TRUE(device.Read(597, 1, buffer, &moved));
    EXPECT_FALSE(device.Write(629, 1, buffer, &moved)) << signature;
    EXPECT_EQ(file.Bytes(629 * 512, 1)[0], 0x11) << signature;
  }
}

// A file is a device of its size: a write past its end fails as on a real device, and what
// lies inside the file is written.
TEST_P(LinuxBlockDeviceTest, WritesStopAtTheEndOfTheFile) {
  struct WriteCase {
    std::uint32_t start;
    std::uint32_t count;
    bool ok;
    std::uint32_t moved;
  };
  // 600 whole sectors and half of one more.
  constexpr std::size_t kShortImageBytes = 600 * 512 + 256;
  // Sector 599 is the last whole one. Writing 2 sectors from 599 moves 512 bytes and then fails,
  // and 20 from 590 moves the ten sectors 590 to 599, 5120 bytes. In the last case start plus
  // count wraps to 0 in 32 bits, so an end check on that sum alone would let it through.
  for (const WriteCase& c :
       {WriteCase{599, 1, true, 512}, WriteCase{598, 2, true, 1024}, WriteCase{599, 2, false, 512},
        WriteCase{600, 1, false, 0}, WriteCase{629, 1, false, 0}, WriteCase{590, 20, false, 5120},
        WriteCase{0xFFFFFFF0, 16, false, 0}}) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << ", count " << c.count);
    ImageFile file(kShortImageBytes, "VARDELO0001");
    LinuxBlockDevice device(file.path(), BoxWriteGuard(), GetParam());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(device.Open());
    ::testing::internal::GetCapturedStderr();
    std::vector<std::uint8_t> buffer(20 * 512, 0xA5);
    std::uint32_t moved = 0;
    ASSERT_TRUE(device.Read(597, 1, buffer, &moved));
    // Reading the signature has overwritten the first 512 bytes, so the pattern is restored before
    // the write that is compared with it.
    buffer.assign(buffer.size(), 0xA5);

    EXPECT_EQ(device.Write(c.start, c.count, buffer, &moved), c.ok);
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(file.Size(), kShortImageBytes);
    // The half sector at the end is never written.
    EXPECT_EQ(file.Bytes(600 * 512, 256), std::vector<std::uint8_t>(256, 0));
    // With nothing moved, the start may lie past the end of the file, where there are no bytes to
    // compare.
    if (c.moved != 0) {
      EXPECT_EQ(file.Bytes(c.start * 512, c.moved), std::vector<std::uint8_t>(c.moved, 0xA5));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DirectOrFallback, LinuxBlockDeviceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Fallback"; });

// The same device reached by name, as the link reaches it.
class MappedDeviceTest : public ::testing::Test {
 protected:
  host::Platform platform_{VirtualClockOptions()};
};

TEST_F(MappedDeviceTest, ByNameOnceAtATime) {
  ImageFile file(kImageBytes, "VARDELO0001");
  std::string error;
  ASSERT_TRUE(host::MapBlockDevicePath(4, file.path(), BoxWriteGuard(), &error)) << error;

  // Only 4 is mapped, and the name must match exactly: these are an unmapped number, a missing
  // colon, a number outside 1 to 5, lower case, and extra text after the colon.
  for (LPCWSTR name : {L"DSK1:", L"DSK4", L"DSK6:", L"dsk4:", L"DSK4:x"}) {
    EXPECT_EQ(
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
  }
  HANDLE handle =
      CreateFileW(L"DSK4:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(
      CreateFileW(L"DSK4:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
      INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseDeviceHandle(handle));
  // A handle that is already closed is reported as an error. The open that follows shows that the
  // first close released the device and the second did no harm to it.
  EXPECT_FALSE(CloseDeviceHandle(handle));
  handle =
      CreateFileW(L"DSK4:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
}

TEST_F(MappedDeviceTest, RefusesWhatCannotBeADevice) {
  std::string error;
  EXPECT_FALSE(
      host::MapBlockDevicePath(1, std::filesystem::temp_directory_path(), BoxWriteGuard(), &error));
  EXPECT_NE(error.find(std::filesystem::temp_directory_path().string()), std::string::npos)
      << error;
  ImageFile file(kImageBytes, nullptr);
  // The image itself is a regular file that exists, so the number is what gets refused: 6 and 0
  // lie on either side of the valid range 1 to 5.
  EXPECT_FALSE(host::MapBlockDevicePath(6, file.path(), BoxWriteGuard(), &error));
  EXPECT_FALSE(host::MapBlockDevicePath(0, file.path(), BoxWriteGuard(), &error));
}

TEST_F(MappedDeviceTest, PathOfABoxNotPluggedInYetOpensOnceItAppears) {
  std::string path;
  {
    // This image only lends its path. The test relies on the file being gone at the end of the
    // block, so that the path is mapped while nothing exists there.
    ImageFile later(kImageBytes, "VARDELO0001");
    path = later.path();
  }
  std::string error;
  ASSERT_TRUE(host::MapBlockDevicePath(5, path, BoxWriteGuard(), &error)) << error;
  EXPECT_EQ(
      CreateFileW(L"DSK5:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
      INVALID_HANDLE_VALUE);

  ImageFile plugged(kImageBytes, "VARDELO0001");
  // Moves a finished image to the mapped path, as if the box had just been plugged in. The mapping
  // is not repeated, so the open below has to look the path up again.
  std::filesystem::rename(plugged.path(), path);
  HANDLE handle =
      CreateFileW(L"DSK5:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  CloseDeviceHandle(handle);
  // After the rename the file is no longer at the path that ImageFile knows, so the test deletes
  // it itself.
  std::filesystem::remove(path);
}

// One request and its expected outcome. The fields from start to length fill the SG_REQ, in_size
// is the size claimed for that structure, and returned is the expected byte count.
struct IoCase {
  const char* name;
  DWORD code;
  DWORD start;
  DWORD count;
  DWORD num_sg;
  DWORD length;
  DWORD in_size;
  BOOL result;
  DWORD returned;
};

class DeviceIoControlTest : public MappedDeviceTest,
                            public ::testing::WithParamInterface<IoCase> {};

TEST_P(DeviceIoControlTest, ChecksTheRequestAndReportsBytesMoved) {
  const IoCase& c = GetParam();
  // The image ends 300 bytes into sector 630.
  ImageFile file(630 * 512 + 300, "VARDELO0001");
  std::string error;
  ASSERT_TRUE(host::MapBlockDevicePath(2, file.path(), BoxWriteGuard(), &error)) << error;
  HANDLE handle =
      CreateFileW(L"DSK2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  std::vector<std::uint8_t> buffer(5120, 0x5A);
  SG_REQ request{};
  request.sr_start = c.start;
  request.sr_num_sec = c.count;
  request.sr_num_sg = c.num_sg;
  request.sr_sglist[0].sb_buf = buffer.data();
  request.sr_sglist[0].sb_len = c.length;
  // A value that no case expects, so the call must store a count even when it fails; the refused
  // requests expect 0.
  DWORD returned = 12345;

  BOOL result =
      DeviceIoControl(handle, c.code, &request, c.in_size, nullptr, 0, &returned, nullptr);

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(returned, c.returned);
}

constexpr DWORD kReqSize = sizeof(SG_REQ);

// Code 2 reads and code 3 writes. A read across the end still succeeds with what is there: 512
// bytes of sector 629 plus 300 of sector 630 give 812. Each of the refused reads differs from
// readOne in a single field, so that field is what causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    Requests, DeviceIoControlTest,
    ::testing::Values(IoCase{"readOne", 2, 629, 1, 1, 512, kReqSize, TRUE, 512},
                      IoCase{"readPastEnd", 2, 629, 10, 1, 5120, kReqSize, TRUE, 812},
                      IoCase{"readSignature", 2, 597, 1, 1, 512, kReqSize, TRUE, 512},
                      IoCase{"packedSize", 2, 629, 1, 1, 512, 28, FALSE, 0},
                      IoCase{"twoBuffers", 2, 629, 1, 2, 512, kReqSize, FALSE, 0},
                      IoCase{"wrongLength", 2, 629, 1, 1, 511, kReqSize, FALSE, 0},
                      IoCase{"unknownCode", 4, 629, 1, 1, 512, kReqSize, FALSE, 0},
                      // No signature read through this handle yet: the write is refused.
                      IoCase{"writeUnsigned", 3, 629, 1, 1, 512, kReqSize, FALSE, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
