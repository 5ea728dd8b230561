// The `panel` program given a real device with --dsk: an image file shorter than the mailbox
// sector, and a kernel block device with 4096-byte sectors. Neither is ever changed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/image_file.h"
#include "support/loop_device.h"
#include "support/panel_program.h"

namespace {

constexpr auto kRunTimeout = std::chrono::seconds(20);

class RealDeviceProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PANEL_BINARY)) GTEST_SKIP() << "the panel program is not built";
    card_ =
        std::filesystem::temp_directory_path() / ("panel-real-device-" + std::to_string(getpid()));
    std::filesystem::create_directories(card_);
  }
  void TearDown() override { std::filesystem::remove_all(card_); }

  // Runs the panel on `device` for 1.5 s.
  ProgramRun RunOn(const std::string& device) {
    return RunPanelProgram({"--headless", "--storage-card", card_.string(), "--dsk", "1=" + device,
                            "--exit-after", "1500"},
                           kRunTimeout);
  }

  std::filesystem::path card_;
};

// The box's signature is there, but the mailbox sector 629 lies past the end of the file:
// every command packet fails to reach it, as on a device of that size.
TEST_F(RealDeviceProgramTest, ShortImageIsNeverExtended) {
  constexpr std::size_t kShortImageBytes = 600 * 512;
  ImageFile file(kShortImageBytes, "VARDELO0002");
  const std::vector<std::uint8_t> before = file.Bytes(0, kShortImageBytes);

  const ProgramRun run = RunOn(file.path());

  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(file.Size(), kShortImageBytes);
  EXPECT_EQ(file.Bytes(0, kShortImageBytes), before);
}

TEST_F(RealDeviceProgramTest, DeviceWithLargerSectorsIsRefusedWithOneLine) {
  if (std::string why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  constexpr std::size_t kImageBytes = 640 * 512;
  ImageFile file(kImageBytes, "VARDELO0002");
  const std::vector<std::uint8_t> before = file.Bytes(0, kImageBytes);
  LoopDevice loop(file.path(), 4096);
  ASSERT_TRUE(loop.attached()) << loop.error();

  const ProgramRun run = RunOn(loop.path());

  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string line = loop.path() +
                           ": logical sectors of 4096 bytes, but the box has 512-byte sectors; "
                           "the device is not used and never written\n";
  const std::size_t at = run.standard_error.find(line);
  EXPECT_NE(at, std::string::npos) << run.standard_error;
  EXPECT_EQ(run.standard_error.find(line, at + 1), std::string::npos) << "said more than once";
  EXPECT_EQ(file.Bytes(0, kImageBytes), before);
}

}  // namespace
