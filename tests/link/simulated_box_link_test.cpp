// The link against the simulated box, end to end on the test thread.

#include <gtest/gtest.h>

#include <memory>

#include "app/messages.h"
#include "link/enqueue_command.h"
#include "link/link_fixture.h"
#include "platform/host.h"
#include "sim/simulated_box.h"

namespace {

// The bits go into byte 3, so LoggedByte(3) tells which of the queued packets reached the box, and
// in what order.
CommandPacket Touch(std::uint8_t bits) {
  CommandPacket packet = CommandPacket::WithPrefix(0x00);
  packet.bytes[3] = bits;
  return packet;
}

class SimulatedBoxLinkTest : public LinkFixture {
 protected:
  // The box on "DSK3:", nothing on "DSK1:" and "DSK2:"; start-up done, log cleared.
  void StartOnDsk3() {
    // The box has to be registered before Start(), which searches for it and returns once the
    // start-up packets are out.
    host::RegisterBlockDevice(3, box_);
    Start();
    armed_at_ = host::NowMs();
  }
  std::vector<std::int64_t> KeyTimes() const {
    std::vector<std::int64_t> times;
    for (const ReceivedMessage& m : main_.received) {
      if (m.message == kDeviceKeyMessage) times.push_back(m.time_ms - armed_at_);
    }
    return times;
  }
  std::vector<std::uint8_t> LoggedByte(std::size_t index) const {
    std::vector<std::uint8_t> bytes;
    for (const sim::LoggedPacket& p : box_->Packets()) bytes.push_back(p.bytes[index]);
    return bytes;
  }

  std::shared_ptr<sim::SimulatedBox> box_ =
      std::make_shared<sim::SimulatedBox>(sim::SimulatedBox::Options{}, host::NowMs);
  std::int64_t armed_at_ = 0;
};

TEST_F(SimulatedBoxLinkTest, FindsTheBoxOnDsk3SendsStartupPacketsThenPollsStatusEvery300Ms) {
  StartOnDsk3();

  EXPECT_TRUE(box_->is_open());
  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_EQ(app_->link.BoxVersion, 0);
  std::vector<sim::LoggedPacket> packets = box_->Packets();
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(LoggedByte(5), (std::vector<std::uint8_t>{0x33, 0, 0, 0}));
  EXPECT_EQ(LoggedByte(9), (std::vector<std::uint8_t>{0, 1, 3, 3}));
  EXPECT_EQ(LoggedByte(10), (std::vector<std::uint8_t>{0x00, 0x12, 0x01, 0x01}));
  EXPECT_EQ(packets[1].time_ms - packets[0].time_ms, 100);
  EXPECT_EQ(packets[2].time_ms - packets[0].time_ms, 200);
  EXPECT_EQ(packets[3].time_ms - packets[0].time_ms, 500);

  // One key code per status read.
  for (std::uint8_t key : {0x51, 0x52, 0x53}) box_->QueueKeyCode(key);
  // The run lasts 850 ms, which covers the ticks at 100, 400 and 700 and ends before the one at
  // 1000.
  host::RunFor(100 + 2 * 300 + 150);

  EXPECT_EQ(main_.KeyCodes(), (std::vector<std::uint8_t>{0x51, 0x52, 0x53}));
  EXPECT_EQ(KeyTimes(), (std::vector<std::int64_t>{100, 400, 700}));
  EXPECT_EQ(main_.FrameReadyCount(), 0);  // status reads carry no page rows
}

TEST_F(SimulatedBoxLinkTest, FullPollingReadsTheFrameAndDeliversEveryKeyInOrder) {
  StartOnDsk3();
  app_->poll.page_polling = 1;
  std::vector<std::uint8_t> queued;
  // Thirteen keys are two more than the first tick can take: one in its status read and ten in the
  // sectors of its frame read. Keys 12 and 13 are left for the ticks at 130 and 160.
  for (std::uint8_t key = 1; key <= 13; ++key) {
    box_->QueueKeyCode(key);
    queued.push_back(key);
  }

  host::RunFor(100 + 15);

  // First tick: the status read's key, then the ten-sector read of the new display, one key
  // in each sector, and the frame it completed.
  std::vector<std::uint8_t> first_tick(queued.begin(), queued.begin() + 11);
  EXPECT_EQ(main_.KeyCodes(), first_tick);
  ASSERT_FALSE(main_.received.empty());
  EXPECT_EQ(main_.received.back().message, kFrameReadyMessage);
  bool lit = false;
  for (const auto& row : app_->mask.cells) {
    for (std::uint8_t cell : row) lit = lit || cell == 0xFF;
  }
  EXPECT_TRUE(lit);

  host::RunFor(60);
  EXPECT_EQ(main_.KeyCodes(), queued);
  EXPECT_EQ(KeyTimes()[11], 130);  // the next tick, 30 ms on
}

// The run is only 110 ms long, but the tick at 100 stays in its reconnect until the 31st failed
// pass, then gives up with LinkUp at 0. Both packets stay queued meanwhile. After the replug a
// later tick reconnects and sends the first, and the tick 30 ms after it sends the second.
TEST_F(SimulatedBoxLinkTest, PacketsQueuedWhileUnpluggedGoOutInOrderAfterReplug) {
  StartOnDsk3();
  box_->ClearPacketLog();
  app_->poll.page_polling = 1;
  box_->Unplug();
  EnqueueCommand(*app_, Touch(0x01));
  EnqueueCommand(*app_, Touch(0x02));

  // The failed status read runs the reconnect until 31 passes have failed.
  host::RunFor(100 + 10);
  EXPECT_EQ(app_->link.LinkUp, 0);
  EXPECT_EQ(app_->link.DiscoveryFailures, 31u);
  EXPECT_EQ(box_->PacketCount(), 0u);

  box_->Replug();
  host::RunFor(1000);

  EXPECT_EQ(app_->link.LinkUp, 1);
  std::vector<sim::LoggedPacket> packets = box_->Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(LoggedByte(3), (std::vector<std::uint8_t>{0x01, 0x02}));
  EXPECT_EQ(packets[1].time_ms - packets[0].time_ms, 30);  // one per tick
}

// The tick at 100 loses packet 0x01 in the failed write; the tick at 130 reconnects for 400 ms and
// sends 0x02. The box logs no packet for the failed write, so 0x02 stands alone. The run ends at
// 545, before the tick at 560 that can pick up key 0x77.
TEST_F(SimulatedBoxLinkTest, FailedWriteLosesExactlyOnePacketAndPollingGoesOn) {
  StartOnDsk3();
  box_->ClearPacketLog();
  app_->poll.page_polling = 1;
  box_->FailNextWrites(1);
  EnqueueCommand(*app_, Touch(0x01));
  EnqueueCommand(*app_, Touch(0x02));

  host::RunFor(100 + 30 + 400 + 15);

  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_EQ(LoggedByte(3), (std::vector<std::uint8_t>{0x02}));
  main_.received.clear();
  box_->QueueKeyCode(0x77);
  host::RunFor(60);
  EXPECT_EQ(main_.KeyCodes(), (std::vector<std::uint8_t>{0x77}));
}

}  // namespace
