// panel-box-probe, which udev runs for each USB disk, on real kernel block devices: loop
// devices over image files, and over a file whose reads of the signature sector fail or never
// end (a FUSE filesystem of the test's). Whatever the device, the probe exits with 0, writes
// nothing, and answers only for a box.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "box_probe/fuse_disk.h"
#include "support/program_run.h"
#include "support/case_names.h"
#include "support/image_file.h"
#include "support/loop_device.h"

namespace {

// Far beyond the probe's own deadline of a second: only a probe that waits for the device
// itself reaches it.
constexpr auto kRunLimit = std::chrono::seconds(20);

ProgramOutput Probe(const std::string& device) {
  return RunProgram({PANEL_BOX_PROBE_BINARY, device}, kRunLimit);
}

class BoxProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
};

struct DeviceCase {
  const char* name;
  std::size_t sectors;  // of 512 bytes
  int sector_size;      // of the loop device
  const char* signature;
  const char* answer;
};

const DeviceCase kDeviceCases[] = {
    {"Version1", 640, 512, "VARDELO0001", "PANEL_BOX_VERSION=1\n"},
    {"Version2", 640, 512, "VARDELO0002", "PANEL_BOX_VERSION=2\n"},
    {"Version2FollowedByAnyBytes", 640, 512, "VARDELO0002 and more", "PANEL_BOX_VERSION=2\n"},
    {"JustLongEnoughForTheMailboxSector", 630, 512, "VARDELO0001", "PANEL_BOX_VERSION=1\n"},
    {"NoSignature", 640, 512, nullptr, ""},
    {"OtherVersionDigit", 640, 512, "VARDELO0003", ""},
    {"LowerCaseLetters", 640, 512, "vardelo0002", ""},
    {"ShorterThanTheMailboxSector", 629, 512, "VARDELO0002", ""},
    {"FourKilobyteSectors", 640, 4096, "VARDELO0002", ""},
};

class BoxProbeDeviceTest : public BoxProbeTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(BoxProbeDeviceTest, AnswersForABoxOnlyAndLeavesTheDeviceAsItWas) {
  const DeviceCase& device = GetParam();
  const std::size_t bytes = device.sectors * 512;
  ImageFile file(bytes, device.signature);
  const std::vector<std::uint8_t> before = file.Bytes(0, bytes);
  LoopDevice loop(file.path(), device.sector_size);
  ASSERT_TRUE(loop.attached()) << loop.error();

  const ProgramOutput run = Probe(loop.path());

  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_output, device.answer);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(file.Bytes(0, bytes), before);
}

INSTANTIATE_TEST_SUITE_P(Devices, BoxProbeDeviceTest, ::testing::ValuesIn(kDeviceCases),
                         NameMember());

// The FUSE disk as the probe's reads find it when they are served: a box.
TEST_F(BoxProbeTest, ABoxBehindTheTestFilesystemIsRecognised) {
  FuseDisk disk(BoxImage(), FuseDisk::SignatureReads::kServed);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  {
    LoopDevice loop(disk.path(), 512);
    ASSERT_TRUE(loop.attached()) << loop.error();
    const ProgramOutput run = Probe(loop.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_output, "PANEL_BOX_VERSION=2\n");
  }
  EXPECT_EQ(disk.writes(), 0);
}

TEST_F(BoxProbeTest, ADeviceWhoseReadsFailIsNoBox) {
  FuseDisk disk(BoxImage(), FuseDisk::SignatureReads::kFailed);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  {
    LoopDevice loop(disk.path(), 512);
    ASSERT_TRUE(loop.attached()) << loop.error();
    const ProgramOutput run = Probe(loop.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_output, "");
    EXPECT_EQ(run.standard_error, "");
  }
  EXPECT_GE(disk.failed_reads(), 1);  // the probe's read reached the disk
  EXPECT_EQ(disk.writes(), 0);
}

// The read of the signature sector never returns while the probe runs: the probe ends on its
// own, with its output closed (udev waits for that), saying only that the disk did not answer,
// and the read is still held when it has.
TEST_F(BoxProbeTest, ADeviceThatDoesNotAnswerIsNoBox) {
  FuseDisk disk(BoxImage(), FuseDisk::SignatureReads::kHeld);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  {
    LoopDevice loop(disk.path(), 512);
    ASSERT_TRUE(loop.attached()) << loop.error();
    const ProgramOutput run = Probe(loop.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_output, "PANEL_BOX_UNANSWERED=1\n");
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(disk.held_reads(), 1);
    disk.ReleaseHeldReads();  // the probe's child ends with its read
  }
  EXPECT_EQ(disk.writes(), 0);
}

TEST(BoxProbeArgumentsTest, WithoutADeviceItSaysHowToCallItAndStillExitsWithZero) {
  const ProgramOutput run = RunProgram({PANEL_BOX_PROBE_BINARY}, kRunLimit);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_output, "");
  EXPECT_EQ(run.standard_error, "usage: panel-box-probe DEVICE\n");
}

}  // namespace
