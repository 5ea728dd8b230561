// The simulated box behind the platform's block-device operations, on the platform's
// virtual clock: what the panel's link will see.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/host.h"
#include "platform/platform.h"
#include "sim/simulated_box.h"
#include "support/platform_fixture.h"

namespace sim {
namespace {

// Each test gets a new box that reads host::NowMs, so host::AdvanceClock moves the box's time too.
// The fixture keeps its own pointer to the box, which lets a test pull the plug or read the packet
// log while a handle is open.
class BoxOnPlatformTest : public PlatformTest {
 protected:
  // The number 2 must match the one in the name "DSK2:" that OpenBox uses.
  void SetUp() override { host::RegisterBlockDevice(2, box_); }

  // Asks for read and write access with share mode 0; that zero is what makes the second open in
  // the first test fail.
  static HANDLE OpenBox() {
    return CreateFileW(L"DSK2:", 0xC0000000u, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // The request travels as the input buffer for reads and writes alike; the sector bytes move
  // through the single scatter entry. `data` must hold at least count * kSectorSize bytes, because
  // the entry claims that length.
  static BOOL Transfer(HANDLE handle, DWORD code, DWORD start, DWORD count,
                       std::vector<std::uint8_t>& data, DWORD* returned) {
    SG_REQ request{};
    request.sr_start = start;
    request.sr_num_sec = count;
    request.sr_num_sg = 1;
    request.sr_sglist[0] = {data.data(), count * kSectorSize};
    return DeviceIoControl(handle, code, &request, sizeof(request), nullptr, 0, returned, nullptr);
  }
  // Transfers count in whole sectors, so the twelve bytes go at the front of a zeroed one. A
  // shorter initialiser such as {0xA5, 0xE3} leaves the other ten bytes zero.
  static BOOL WritePacket(HANDLE handle, std::array<std::uint8_t, 12> packet) {
    std::vector<std::uint8_t> sector(kSectorSize, 0);
    std::copy(packet.begin(), packet.end(), sector.begin());
    DWORD returned = 0;
    return Transfer(handle, DISK_IOCTL_WRITE, kMailboxSector, 1, sector, &returned);
  }

  std::shared_ptr<SimulatedBox> box_ =
      std::make_shared<SimulatedBox>(SimulatedBox::Options{}, host::NowMs);
};

TEST_F(BoxOnPlatformTest, OpensExclusivelyAndReadsTheSignature) {
  const HANDLE handle = OpenBox();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenBox(), INVALID_HANDLE_VALUE) << "exclusive";
  std::vector<std::uint8_t> sector(kSectorSize);
  DWORD returned = 0;
  ASSERT_TRUE(Transfer(handle, DISK_IOCTL_READ, kSignatureSector, 1, sector, &returned));
  EXPECT_EQ(returned, kSectorSize);
  EXPECT_EQ(std::string(sector.begin(), sector.begin() + 11), "VARDELO0001");
  EXPECT_TRUE(CloseHandle(handle));
  const HANDLE again = OpenBox();
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(BoxOnPlatformTest, PacketsAndTheUnitRunOnTheVirtualClock) {
  const HANDLE handle = OpenBox();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const std::int64_t start = host::NowMs();
  ASSERT_TRUE(WritePacket(handle, {0xA5, 0xE3, 0, 0, 0, 0, 0x20, 0x04, 0, 0, 0, 0}));  // CD
  host::AdvanceClock(400);
  ASSERT_TRUE(WritePacket(handle, {0xA5, 0xE3}));
  host::AdvanceClock(5000);
  std::vector<std::uint8_t> status(kSectorSize);
  DWORD returned = 0;
  ASSERT_TRUE(Transfer(handle, DISK_IOCTL_READ, kMailboxSector, 1, status, &returned));

  const std::vector<LoggedPacket> log = box_->Packets();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].time_ms, start);
  EXPECT_EQ(log[1].time_ms, start + 400);
  EXPECT_EQ(box_->Unit().source(), Source::kCd);
  // 400 + 5000: play time runs from the first packet, and the second does not restart it.
  EXPECT_EQ(box_->Unit().track_elapsed_ms(), 5400);
  CloseHandle(handle);
}

TEST_F(BoxOnPlatformTest, UnplugFailsTheHandleUntilTheBoxIsOpenedAgain) {
  const HANDLE handle = OpenBox();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  box_->Unplug();
  std::vector<std::uint8_t> status(kSectorSize);
  // Starts at 99 so that the zero below proves the failed call wrote the count.
  DWORD returned = 99;
  EXPECT_FALSE(Transfer(handle, DISK_IOCTL_READ, kMailboxSector, 1, status, &returned));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(OpenBox(), INVALID_HANDLE_VALUE);
  box_->Replug();
  // Plugging the box back in does not revive a handle opened before the unplug.
  EXPECT_FALSE(Transfer(handle, DISK_IOCTL_READ, kMailboxSector, 1, status, &returned));
  CloseHandle(handle);
  const HANDLE fresh = OpenBox();
  ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Transfer(fresh, DISK_IOCTL_READ, kMailboxSector, 1, status, &returned));
  EXPECT_EQ(returned, kSectorSize);
  CloseHandle(fresh);
}

}  // namespace
}  // namespace sim
