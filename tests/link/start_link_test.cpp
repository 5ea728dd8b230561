/*
 * Checks how the link starts: the hidden window, the search for the box, four start-up packets
 * with their pauses, and the poll timer. Expected packets are spelled out in bytes and compared
 * with what the fake device journalled, and the pauses with the journal's times. Devices and
 * waiting commands must be in place before Start(), because it returns only after its last packet
 * step.
 */
#include "link/start_link.h"

#include <gtest/gtest.h>

#include "link/enqueue_command.h"
#include "link/link_fixture.h"

namespace {

using Packets = std::vector<std::vector<std::uint8_t>>;

const std::vector<std::uint8_t> kStartup1 =
    Packet({0xA5, 0xE3, 0x00, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30});
const std::vector<std::uint8_t> kStartup2 =
    Packet({0xA5, 0xE3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x12, 0x30});
const std::vector<std::uint8_t> kStartup3 =
    Packet({0xA5, 0xE3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x30});
// Packet 4 equals packet 3 as long as the remembered aux bit is 0; with 0x04 set, byte 10 becomes
// 0x01 | 0x04 = 0x05.
const std::vector<std::uint8_t>& kStartup4 = kStartup3;  // with no status bit set meanwhile

CommandPacket Touch(std::uint8_t bits) {
  CommandPacket packet = CommandPacket::WithPrefix(0x00);
  packet.bytes[4] = bits;
  return packet;
}

std::vector<std::uint8_t> Bytes(const CommandPacket& packet) {
  return {packet.bytes.begin(), packet.bytes.end()};
}

using StartLinkTest = LinkFixture;

TEST_F(StartLinkTest, SendsTheFourStartupPacketsWithTheirPausesThenPolls) {
  AddDevice(1, "VARDELO0001");
  std::int64_t start = host::NowMs();

  HWND hidden = Start();

  EXPECT_EQ(WrittenPackets(), (Packets{kStartup1, kStartup2, kStartup3, kStartup4}));
  std::vector<DeviceEvent> writes = Events(DeviceEvent::kWrite);
  ASSERT_EQ(writes.size(), 4u);
  std::int64_t first = writes[0].time_ms;
  EXPECT_EQ(first - start, 200);  // one discovery pass and its wait
  EXPECT_EQ(writes[1].time_ms - first, 100);
  EXPECT_EQ(writes[2].time_ms - first, 200);
  EXPECT_EQ(writes[3].time_ms - first, 500);
  EXPECT_EQ(host::NowMs() - first, 500);  // no pause after the fourth

  // The hidden window: found by class and title, never shown, leads to this app.
  EXPECT_EQ(FindWindowW(L"DiskRead", L"DiskRead"), hidden);
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_EQ(AppOf(hidden), app_.get());

  // The poll timer's first tick comes 100 ms after arming.
  journal_->clear();
  // Long enough for the tick at 100 ms and too short for the next, 300 ms after it, so exactly one
  // read is expected.
  host::RunFor(150);
  std::vector<DeviceEvent> reads = Events(DeviceEvent::kRead);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].time_ms - first, 600);
}

// The preset 9 shows that start-up counts from zero: two refused opens leave 2, not 11. The third
// pass succeeds, and at 200 ms per pass the first write comes after 600 ms.
TEST_F(StartLinkTest, WaitsForTheBoxCountingFailedPasses) {
  auto box = AddDevice(2, "VARDELO0002");
  box->opens_to_refuse = 2;
  app_->link.DiscoveryFailures = 9;
  std::int64_t start = host::NowMs();

  Start();

  EXPECT_EQ(app_->link.DiscoveryFailures, 2u);
  EXPECT_EQ(app_->link.LinkUp, 1);
  EXPECT_EQ(app_->link.BoxVersion, 1);
  EXPECT_EQ(Events(DeviceEvent::kWrite)[0].time_ms - start, 3 * 200);
}

TEST_F(StartLinkTest, StatusBitsAreClearedAndTheAuxBitSetDuringThePauseIsSent) {
  auto box = AddDevice(1, "VARDELO0001");
  app_->panel.remembered_aux_bit = 0x04;
  app_->panel.remembered_usb_bit = 0x08;
  int writes = 0;
  // This runs inside the third write, so the bits it sets fall in the 300 ms pause before packet
  // 4. The aux bit is sent and kept; the usb bit is neither sent, as byte 10 is 0x05, nor kept.
  box->on_write = [&](const std::uint8_t*) {
    if (++writes != 3) return;
    // Both were cleared before the third packet; the UI's status packet sets them again.
    EXPECT_EQ(app_->panel.remembered_aux_bit, 0);
    EXPECT_EQ(app_->panel.remembered_usb_bit, 0);
    app_->panel.remembered_aux_bit = 0x04;
    app_->panel.remembered_usb_bit = 0x08;
  };

  Start();

  ASSERT_EQ(WrittenPackets().size(), 4u);
  EXPECT_EQ(WrittenPackets()[3],
            Packet({0xA5, 0xE3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x05, 0x30}));
  EXPECT_EQ(app_->panel.remembered_aux_bit, 0x04);
  EXPECT_EQ(app_->panel.remembered_usb_bit, 0);
}

struct AwaitedCase {
  int pending;
  Packets during_start;
  std::vector<std::uint8_t> first_tick;
};

class PacketsQueuedWhileAwaitedTest : public LinkFixture,
                                      public ::testing::WithParamInterface<AwaitedCase> {};

// Each of the four start-up steps queues its own packet but sends the oldest one waiting. With one
// command pending, the steps send Touch(1) and start-up packets 1 to 3, which leaves packet 4 for
// the first tick. With two pending, packet 1 is lost, so the first tick again finds just packet 4
// and empties the queue.
TEST_P(PacketsQueuedWhileAwaitedTest, EachStartupStepSendsTheOldestPending) {
  const AwaitedCase& c = GetParam();
  AddDevice(1, "VARDELO0001");
  for (int n = 1; n <= c.pending; ++n) EnqueueCommand(*app_, Touch(static_cast<std::uint8_t>(n)));

  Start();
  EXPECT_EQ(WrittenPackets(), c.during_start);

  journal_->clear();
  Tick();
  EXPECT_EQ(WrittenPackets(), Packets{c.first_tick});
  EXPECT_EQ(app_->queue.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pending, PacketsQueuedWhileAwaitedTest,
    ::testing::Values(AwaitedCase{1, {Bytes(Touch(1)), kStartup1, kStartup2, kStartup3}, kStartup4},
                      // The first start-up packet lands in the staging slot and is dropped.
                      AwaitedCase{
                          2, {Bytes(Touch(1)), Bytes(Touch(2)), kStartup2, kStartup3}, kStartup4}),
    [](const testing::TestParamInfo<AwaitedCase>& info) {
      return std::to_string(info.param.pending) + "Pending";
    });

// StartLink is called directly instead of through the fixture's Start(). The empty journal shows
// that the window is created before any device is opened.
TEST_F(StartLinkTest, WithoutTheWindowClassReturnsNullAndTouchesNoDevice) {
  auto box = AddDevice(1, "VARDELO0001");

  EXPECT_EQ(StartLink(*app_), nullptr);

  EXPECT_TRUE(journal_->empty());
}

// The procedure is called directly, so no timer has to fire: the idle and create messages cause no
// device access, and timer 20 runs one poll.
TEST_F(StartLinkTest, HiddenWindowAnswersItsOwnMessages) {
  AddDevice(1, "VARDELO0001");
  HWND hidden = Start();
  journal_->clear();

  EXPECT_EQ(DiskReadWndProc(hidden, kDiskReadIdleMessage, 0, 0), 0);
  EXPECT_EQ(DiskReadWndProc(hidden, WM_CREATE, 0, 0), 0);
  EXPECT_TRUE(journal_->empty());
  EXPECT_EQ(DiskReadWndProc(hidden, WM_TIMER, 20, 0), 0);
  EXPECT_EQ(Events(DeviceEvent::kRead).size(), 1u);  // one status read
}

}  // namespace
