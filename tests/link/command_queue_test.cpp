/*
 * Follows command packets from EnqueueCommand through the two-place queue to the sector written by
 * SendQueuedCommand. The tests compare the queue's count and slots with the writes the fake box
 * journals, covering a full queue, a link that is down and a write that fails. Sending needs the
 * link up, so the fixture first finds a box through DiscoverBox. The last test leaves the box out
 * and runs the queue between two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "link/box_discovery.h"
#include "link/command_transmission.h"
#include "link/enqueue_command.h"
#include "link/link_fixture.h"

namespace {

// Byte 3 alone tells these packets apart, so a lost or reordered one shows up when whole packets
// are compared.
CommandPacket Numbered(std::uint8_t n) {
  CommandPacket packet = CommandPacket::WithPrefix(0x30);
  packet.bytes[3] = n;
  packet.bytes[11] = 0x30;
  return packet;
}

std::vector<std::uint8_t> Bytes(const CommandPacket& packet) {
  return {packet.bytes.begin(), packet.bytes.end()};
}

class CommandQueueTest : public LinkFixture {
 protected:
  void SetUp() override {
    box_ = AddDevice(1, "VARDELO0001");
    DiscoverBox(app_->link);
    ASSERT_EQ(app_->link.LinkUp, 1);
    // Discovery's own open and read are dropped, leaving just the events of the test.
    journal_->clear();
  }
  int Send() { return SendQueuedCommand(*app_); }

  std::shared_ptr<FakeBlockDevice> box_;
};

TEST_F(CommandQueueTest, ThirdPacketWithoutSendInBetweenIsNeverSent) {
  EnqueueCommand(*app_, Numbered(1));
  EnqueueCommand(*app_, Numbered(2));
  EnqueueCommand(*app_, Numbered(3));
  EXPECT_EQ(app_->queue.Count(), 2);
  // The third packet's bytes reach slot 2, but the count stays at 2, so two sends empty the queue
  // without it.
  EXPECT_EQ(Bytes(app_->queue.Slot(2)), Bytes(Numbered(3)));  // staged, not pending

  EXPECT_EQ(Send(), 1);
  EXPECT_EQ(Send(), 1);
  EXPECT_EQ(app_->queue.Count(), 0);
  EXPECT_EQ(Send(), 0);

  EXPECT_EQ(WrittenPackets(),
            (std::vector<std::vector<std::uint8_t>>{Bytes(Numbered(1)), Bytes(Numbered(2))}));
  for (const DeviceEvent& write : Events(DeviceEvent::kWrite)) {
    EXPECT_EQ(write.start, 629u);
    EXPECT_EQ(write.count, 1u);
  }
}

TEST_F(CommandQueueTest, SecondPacketLandsInSlotOneAndGoesOutSecond) {
  EnqueueCommand(app_->queue, Numbered(1));
  EnqueueCommand(app_->queue, Numbered(2));
  EXPECT_EQ(Bytes(app_->queue.Slot(0)), Bytes(Numbered(1)));
  EXPECT_EQ(Bytes(app_->queue.Slot(1)), Bytes(Numbered(2)));

  Send();
  EXPECT_EQ(app_->queue.Count(), 1);
  // A send moves the remaining packet down, so the next to go is again in slot 0.
  EXPECT_EQ(Bytes(app_->queue.Slot(0)), Bytes(Numbered(2)));
  Send();
  EXPECT_EQ(WrittenPackets(),
            (std::vector<std::vector<std::uint8_t>>{Bytes(Numbered(1)), Bytes(Numbered(2))}));
}

TEST_F(CommandQueueTest, LinkDownSendsNothingAndKeepsTheQueue) {
  EnqueueCommand(*app_, Numbered(1));
  EnqueueCommand(*app_, Numbered(2));
  app_->link.LinkUp = 0;

  EXPECT_EQ(Send(), 0);

  EXPECT_EQ(app_->queue.Count(), 2);
  EXPECT_EQ(Bytes(app_->queue.Slot(0)), Bytes(Numbered(1)));
  EXPECT_EQ(Bytes(app_->queue.Slot(1)), Bytes(Numbered(2)));
  EXPECT_TRUE(Events(DeviceEvent::kWrite).empty());
}

TEST_F(CommandQueueTest, FailedWriteLosesExactlyThatPacket) {
  EnqueueCommand(*app_, Numbered(1));
  EnqueueCommand(*app_, Numbered(2));
  box_->writes_to_fail = 1;

  // The packet leaves the queue even though its write fails, and the failure takes the link down.
  // Packet 2 then stays queued until ReconnectBox brings the link back.
  EXPECT_EQ(Send(), 0);
  EXPECT_EQ(app_->link.LinkUp, 0);
  EXPECT_EQ(app_->queue.Count(), 1);
  EXPECT_EQ(Send(), 0);  // waits for the link

  ReconnectBox(app_->link);
  ASSERT_EQ(app_->link.LinkUp, 1);
  EXPECT_EQ(Send(), 1);

  // The failed attempt carried packet 1; after it only packet 2 went out.
  EXPECT_EQ(WrittenPackets(),
            (std::vector<std::vector<std::uint8_t>>{Bytes(Numbered(1)), Bytes(Numbered(2))}));
  EXPECT_EQ(app_->queue.Count(), 0);
}

TEST_F(CommandQueueTest, WrittenSectorIsThePacketThreeZerosAndUntouchedRest) {
  // The 0xEE fill shows which bytes a send touches: 0 to 11 take the packet, 12 to 14 become zero,
  // and 15 onwards keep the fill.
  std::memset(app_->link.command_sector, 0xEE, sizeof(app_->link.command_sector));
  EnqueueCommand(*app_, Numbered(0x5A));

  Send();

  ASSERT_EQ(Events(DeviceEvent::kWrite).size(), 1u);
  const std::vector<std::uint8_t> sector = Events(DeviceEvent::kWrite)[0].written;
  ASSERT_EQ(sector.size(), 512u);
  EXPECT_EQ(std::vector<std::uint8_t>(sector.begin(), sector.begin() + 12), Bytes(Numbered(0x5A)));
  EXPECT_EQ(sector[12], 0);
  EXPECT_EQ(sector[13], 0);
  EXPECT_EQ(sector[14], 0);
  EXPECT_EQ(sector[15], 0xEE);
  EXPECT_EQ(sector[511], 0xEE);
}

TEST_F(CommandQueueTest, PacketsAreNeverSeenHalfBuiltAcrossThreads) {
  // Every byte of packet n is n: a torn enqueue or dequeue would mix two packets.
  constexpr int kPackets = 20000;
  std::atomic<bool> done{false};
  std::thread ui([&] {
    for (int n = 0; n < kPackets; ++n) {
      CommandPacket packet;
      // The cast wraps at 256, so packet 300 is filled with 44; neighbouring packets still differ.
      packet.bytes.fill(static_cast<std::uint8_t>(n));
      EnqueueCommand(app_->queue, packet);
    }
    done = true;
  });
  std::uint8_t sector[512];
  int taken = 0;
  // `done` is read before the count: once it is true nothing more is enqueued, so a count of 0
  // then means the queue is drained.
  while (!done || app_->queue.Count() != 0) {
    if (!app_->queue.Dequeue(sector)) continue;
    ++taken;
    for (int i = 1; i < 12; ++i) ASSERT_EQ(sector[i], sector[0]) << "byte " << i;
  }
  ui.join();
  // How many packets get through depends on thread timing, since those arriving at a full queue
  // are dropped; only a count above zero can be required.
  EXPECT_GT(taken, 0);
}

}  // namespace
