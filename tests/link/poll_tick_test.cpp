#include "link/poll_tick.h"

#include <gtest/gtest.h>

#include "app/messages.h"
#include "link/enqueue_command.h"
#include "link/link_fixture.h"
#include "support/case_names.h"

namespace {

class PollTest : public LinkFixture {
 protected:
  void SetUp() override {
    box_ = AddDevice(1, "VARDELO0001");
    Start();
    started_at_ = host::NowMs();
    // Start-up itself writes to the device and runs the clock, so its traces are wiped here:
    // events seen later belong to the test, and the repaint count starts from the test's first
    // tick.
    journal_->clear();
    app_->poll.repaint_counter = 0;
  }
  void FullPolling() { app_->poll.page_polling = 1; }
  // A reconnect shows as a close of the box's open handle, even when the same box answers again
  // and LinkUp ends at 1.
  bool Reconnected() const { return box_->Count(DeviceEvent::kClose) > 0; }
  // Times of the one-sector mailbox reads, from the end of the start-up.
  std::vector<std::int64_t> StatusReadTimes() const {
    std::vector<std::int64_t> times;
    for (const DeviceEvent& e : Events(DeviceEvent::kRead)) {
      if (e.start == 629 && e.count == 1) times.push_back(e.time_ms - started_at_);
    }
    return times;
  }

  std::shared_ptr<FakeBlockDevice> box_;
  std::int64_t started_at_ = 0;
};

struct IdleCase {
  std::vector<std::uint8_t> page_data;  // byte 505 on ticks 1, 2, ...
  std::vector<int> frame_ticks;         // ticks with a ten-sector read
  std::uint32_t idle_after;
};

class IdlePollTest : public PollTest, public ::testing::WithParamInterface<IdleCase> {};

// An idle status read, one with page-data byte 0, raises IdlePollCount; the sixth forces a
// ten-sector read and returns the count to 0. For {0, 0, 1, 0, 0, 0, 0}, ticks 1 and 2 count to 2,
// tick 3 reads the frame for its flag and leaves the 2 alone, and ticks 4 to 7 count to 6, so tick
// 7 reads again.
TEST_P(IdlePollTest, TenSectorReadOnFlagOrEverySixthIdleStatusRead) {
  const IdleCase& c = GetParam();
  FullPolling();
  std::vector<int> frame_ticks;
  for (std::size_t tick = 1; tick <= c.page_data.size(); ++tick) {
    box_->status_replies.push_back(StatusReply(c.page_data[tick - 1], 0));
    int before = TenSectorReads();
    Tick();
    if (TenSectorReads() > before) frame_ticks.push_back(static_cast<int>(tick));
  }
  EXPECT_EQ(frame_ticks, c.frame_ticks);
  EXPECT_EQ(app_->poll.IdlePollCount, c.idle_after);
  EXPECT_FALSE(Reconnected());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, IdlePollTest,
    ::testing::Values(IdleCase{std::vector<std::uint8_t>(18, 0), {6, 12, 18}, 0},
                      IdleCase{std::vector<std::uint8_t>(20, 0), {6, 12, 18}, 2},
                      IdleCase{{0, 0, 1, 0, 0, 0, 0}, {3, 7}, 0},
                      // A flag does not reset the count; the sixth idle read still forces.
                      IdleCase{{0, 0, 0, 0, 0, 1, 0}, {6, 7}, 0},
                      IdleCase{{1, 1, 1}, {1, 2, 3}, 0}),
    [](const testing::TestParamInfo<IdleCase>& info) {
      // Test names must be unique, and the 18-tick and 20-tick cases share the frames 6, 12 and
      // 18, so the idle count is part of the name.
      std::string name = "FramesAt";
      for (const int tick : info.param.frame_ticks) name += "_" + std::to_string(tick);
      return name + "_IdleAfter" + std::to_string(info.param.idle_after);
    });

struct ShortReadCase {
  const char* name;
  FakeBlockDevice::Reply status;
  std::vector<FakeBlockDevice::Reply> frames;
  std::vector<std::uint8_t> keys;
  bool reconnect;
};

class ShortReadTest : public PollTest, public ::testing::WithParamInterface<ShortReadCase> {};

// A transfer may end one byte short: 511 of 512 for the status, 5119 of 5120 for the ten sectors.
// At two bytes short it counts as failed, its keys are dropped and the link reconnects. A read
// that reports failure is rejected even with all 512 bytes moved.
TEST_P(ShortReadTest, OneByteShortIsEnoughTwoAreNot) {
  const ShortReadCase& c = GetParam();
  FullPolling();
  box_->status_replies.push_back(c.status);
  for (const auto& frame : c.frames) box_->frame_replies.push_back(frame);

  Tick();

  EXPECT_EQ(main_.KeyCodes(), c.keys);
  EXPECT_EQ(Reconnected(), c.reconnect);
  EXPECT_EQ(app_->link.LinkUp, 1);  // the box answers again after the reconnect
}

// The other nine sectors keep key code 0, which sends no message, so the frame yields at most this
// one key.
FakeBlockDevice::Reply FrameWithKey(std::uint8_t key, std::uint32_t moved) {
  std::array<FrameSector, 10> sectors{};
  sectors[0].key_code = key;
  return FrameReply(sectors, moved);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, ShortReadTest,
    ::testing::Values(
        ShortReadCase{"status511", StatusReply(0, 0x21, 511), {}, {0x21}, false},
        ShortReadCase{"status510", StatusReply(0, 0x21, 510), {}, {}, true},
        ShortReadCase{"statusFails", StatusReply(0, 0x21, 512, false), {}, {}, true},
        ShortReadCase{"frame5119", StatusReply(1, 0), {FrameWithKey(0x31, 5119)}, {0x31}, false},
        ShortReadCase{"frame5118", StatusReply(1, 0), {FrameWithKey(0x31, 5118)}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both keys pass through the same KeyCode, which the recorder reads when the message arrives, so
// 0x11 has to be delivered before sector 0 replaces it with 0x22.
TEST_F(PollTest, StatusKeyComesBeforeTheKeyOfSectorZero) {
  FullPolling();
  box_->status_replies.push_back(StatusReply(1, 0x11));
  box_->frame_replies.push_back(FrameWithKey(0x22, 5120));

  Tick();

  EXPECT_EQ(main_.KeyCodes(), (std::vector<std::uint8_t>{0x11, 0x22}));
}

TEST_F(PollTest, SectorKeyIsDeliveredBeforeThatSectorsRowsAreStored) {
  FullPolling();
  std::array<FrameSector, 10> sectors{};
  sectors[3] = {0x33, {0x01, 0x00, 0x00}, {0xA3, 0x00, 0x00}};
  sectors[7] = {0x77, {0x02, 0x00, 0x00}, {0xA7, 0x00, 0x00}};
  box_->status_replies.push_back(StatusReply(1, 0));
  box_->frame_replies.push_back(FrameReply(sectors));
  // What the UI would see of page slots 1 and 2 when each key arrives.
  main_.probe = [&](UINT) { return app_->pages.current[1][0] * 0x100 + app_->pages.current[2][0]; };

  Tick();

  ASSERT_EQ(main_.KeyCodes(), (std::vector<std::uint8_t>{0x33, 0x77}));
  EXPECT_EQ(main_.received[0].probe, 0x0000);  // sector 3's rows not yet stored
  EXPECT_EQ(main_.received[1].probe, 0xA300);  // sector 3's stored, sector 7's not yet
  EXPECT_EQ(app_->pages.current[2][0], 0xA7);
}

TEST_F(PollTest, ChangedFrameInSectorTwoStillHandlesTheLaterSectorsOnce) {
  FullPolling();
  std::array<FrameSector, 10> sectors{};
  // Page slot 0 changes, then the end-of-frame row ends the frame in sector 2.
  sectors[2] = {0x42, {0x00, 0x8E, 0x00}, {0xFF, 0x00, 0x00}};
  // Each of these sectors changes a page slot of its own but brings no further end-of-frame row,
  // so one frame-ready message is right. A pass that stopped at sector 2 would lose seven keys and
  // seven rows.
  for (std::uint8_t k = 3; k < 10; ++k) {
    sectors[k].key_code = static_cast<std::uint8_t>(0x40 + k);
    sectors[k].row_ids = {static_cast<std::uint8_t>(k), 0x0F, 0x0F};
    sectors[k].fill = {static_cast<std::uint8_t>(0xB0 + k), 0, 0};
  }
  box_->status_replies.push_back(StatusReply(1, 0));
  box_->frame_replies.push_back(FrameReply(sectors));

  Tick();

  std::vector<std::pair<UINT, std::uint8_t>> sequence;
  for (const ReceivedMessage& m : main_.received) {
    // The recorder stores whatever KeyCode holds, still 0x42 when the frame-ready message arrives,
    // so that message's code is replaced by 0 before comparing.
    sequence.emplace_back(m.message, m.message == kDeviceKeyMessage ? m.key_code : 0);
  }
  std::vector<std::pair<UINT, std::uint8_t>> expected = {{kDeviceKeyMessage, 0x42},
                                                         {kFrameReadyMessage, 0}};
  for (std::uint8_t k = 3; k < 10; ++k) {
    expected.emplace_back(kDeviceKeyMessage, static_cast<std::uint8_t>(0x40 + k));
  }
  EXPECT_EQ(sequence, expected);
  for (int k = 3; k < 10; ++k) EXPECT_EQ(app_->pages.current[k][0], 0xB0 + k) << "slot " << k;
  EXPECT_EQ(app_->poll.repaint_counter, 1u);  // reset by the frame, then this tick
}

// Each tick adds one to repaint_counter, and past 10 each further tick sends a frame-ready message
// until the counter is reset. Ticks 11 to 14 send four; the ten ticks after the reset add none, so
// the total stays 4.
TEST_F(PollTest, StillDisplayAsksForARepaintFromTheEleventhTickOn) {
  std::vector<int> repaint_ticks;
  for (int tick = 1; tick <= 14; ++tick) {
    int before = main_.FrameReadyCount();
    Tick();
    if (main_.FrameReadyCount() > before) repaint_ticks.push_back(tick);
  }
  EXPECT_EQ(repaint_ticks, (std::vector<int>{11, 12, 13, 14}));

  app_->poll.repaint_counter = 0;  // as the UI does after drawing
  for (int tick = 1; tick <= 10; ++tick) Tick();
  EXPECT_EQ(main_.FrameReadyCount(), 4);
}

class StatusOnlyTest : public PollTest, public ::testing::WithParamInterface<int> {};

// Each reply carries the page-data flag, which would bring a ten-sector read if page_polling were
// 1. Starting the count at 3 tells an untouched counter from one set back to 0.
TEST_P(StatusOnlyTest, IgnoresPageDataAndKeepsTheIdleCount) {
  app_->poll.page_polling = GetParam();
  app_->poll.IdlePollCount = 3;
  for (int tick = 0; tick < 8; ++tick) {
    box_->status_replies.push_back(StatusReply(1, static_cast<std::uint8_t>(0x60 + tick % 2)));
  }
  for (int tick = 0; tick < 8; ++tick) Tick();

  EXPECT_EQ(TenSectorReads(), 0);
  EXPECT_EQ(app_->poll.IdlePollCount, 3u);
  EXPECT_EQ(main_.KeyCodes(),
            (std::vector<std::uint8_t>{0x60, 0x61, 0x60, 0x61, 0x60, 0x61, 0x60, 0x61}));
}

INSTANTIATE_TEST_SUITE_P(FlagNotOne, StatusOnlyTest, ::testing::Values(0, 2, -1));

struct IntervalCase {
  int page_polling;
  std::uint8_t display_mode;
  std::int64_t interval;
};

class IntervalTest : public PollTest, public ::testing::WithParamInterface<IntervalCase> {};

// The first tick comes 100 ms after start-up in each mode; the interval applies from the first
// re-arm. With 30 ms the run lasts 100 + 120 + 15 = 235 ms: reads at 100, 130, 160, 190 and 220,
// and none yet at 250.
TEST_P(IntervalTest, TimerIsRearmedWithTheIntervalOfTheMode) {
  const IntervalCase& c = GetParam();
  app_->poll.page_polling = c.page_polling;
  app_->panel.display_mode = c.display_mode;

  host::RunFor(static_cast<std::uint32_t>(100 + 4 * c.interval + c.interval / 2));

  std::vector<std::int64_t> expected;
  for (int tick = 0; tick < 5; ++tick) expected.push_back(100 + tick * c.interval);
  EXPECT_EQ(StatusReadTimes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, IntervalTest,
                         ::testing::Values(IntervalCase{1, kFullPanelMode, 30},
                                           IntervalCase{1, kStripMode, 120},
                                           IntervalCase{0, kFullPanelMode, 300},
                                           IntervalCase{0, kStripMode, 300}),
                         [](const testing::TestParamInfo<IntervalCase>& info) {
                           return std::string(info.param.page_polling ? "Full" : "StatusOnly") +
                                  (info.param.display_mode == kStripMode ? "Strip" : "Panel");
                         });

// The key message is handled inside the tick at 160, before that tick re-arms the timer, so the
// 120 ms interval already sets the next one at 280. The run ends at 460, ahead of the tick due at
// 520.
TEST_F(PollTest, SwitchToStripDuringFullPollingTakesEffectAtTheNextRearm) {
  FullPolling();
  box_->status_replies.push_back(StatusReply(0, 0));
  box_->status_replies.push_back(StatusReply(0, 0));
  box_->status_replies.push_back(StatusReply(0, 0x55));
  // The key handler on the UI side switches to strip mode, within the third tick.
  main_.probe = [&](UINT message) {
    if (message == kDeviceKeyMessage) app_->panel.display_mode = kStripMode;
    return 0;
  };

  host::RunFor(100 + 30 + 30 + 120 + 120 + 60);

  EXPECT_EQ(StatusReadTimes(), (std::vector<std::int64_t>{100, 130, 160, 280, 400}));
}

// The failed status read reconnects first, taking DiscoveryFailures from 31 to 32. The frame read
// then has no open device to use and reconnects again, to 33. Each reconnect costs two 200 ms
// waits, hence 800 ms within one tick.
TEST_F(PollTest, FailedStatusReadWithAFrameDueReconnectsTwiceInOneTick) {
  FullPolling();
  app_->link.DiscoveryFailures = 31;  // one pass per reconnect
  box_->present = false;              // gone for good; its handle is still open
  // The failed read still left a page-data flag in the buffer, so the frame read is due.
  box_->status_replies.push_back(StatusReply(1, 0, 512, false));
  std::int64_t start = host::NowMs();

  Tick();

  EXPECT_EQ(box_->Count(DeviceEvent::kOpenRefused), 2);
  EXPECT_EQ(host::NowMs() - start, 2 * 400);
  EXPECT_EQ(app_->link.DiscoveryFailures, 33u);
  EXPECT_EQ(TenSectorReads(), 0);
  EXPECT_EQ(app_->link.LinkUp, 0);
}

TEST_F(PollTest, WhileTheBoxStaysAwayEveryTickMakesOneReconnectPass) {
  app_->link.DiscoveryFailures = 31;
  box_->present = false;
  box_->status_replies.push_back(StatusReply(0, 0, 512, false));

  // Ticks at 100 (the failed read), 800 and 1500: each pass 200 ms into its tick, and each
  // tick re-armed 300 ms after its reconnect.
  host::RunFor(100 + 400 + 300 + 400 + 300 + 100);

  // The run was asked to end at 1600, inside the tick that began at 1500; a tick once begun still
  // finishes, so its pass at 1700 is recorded.
  std::vector<std::int64_t> passes;
  for (const DeviceEvent& e : Events(DeviceEvent::kOpenRefused)) {
    passes.push_back(e.time_ms - started_at_);
  }
  EXPECT_EQ(passes, (std::vector<std::int64_t>{300, 1000, 1700}));
  EXPECT_EQ(app_->link.LinkUp, 0);
}

// One packet goes out per tick, oldest first, so the release cannot overtake or replace the press.
// The third tick shows that neither is sent twice.
TEST_F(PollTest, PressAndReleaseGoOutOnTwoSuccessiveTicks) {
  CommandPacket press = CommandPacket::WithPrefix(0x00);
  press.bytes[6] = 0x20;
  CommandPacket release = CommandPacket::WithPrefix(0x00);
  EnqueueCommand(*app_, press);
  EnqueueCommand(*app_, release);

  Tick();
  ASSERT_EQ(WrittenPackets().size(), 1u);
  Tick();
  Tick();

  EXPECT_EQ(WrittenPackets(),
            (std::vector<std::vector<std::uint8_t>>{{press.bytes.begin(), press.bytes.end()},
                                                    {release.bytes.begin(), release.bytes.end()}}));
}

// The journal lists the failed write as well, so two packets appear although the first was lost
// and is not repeated. The tick at 130 makes no status read and ends at 530, so reads resume at
// 560; the run stops at 635, before the one due at 650.
TEST_F(PollTest, LinkLostByAFailedWriteRecoversAndPollingGoesOn) {
  FullPolling();
  CommandPacket first = CommandPacket::WithPrefix(0x30);
  first.bytes[3] = 1;
  CommandPacket second = CommandPacket::WithPrefix(0x30);
  second.bytes[3] = 2;
  EnqueueCommand(*app_, first);
  EnqueueCommand(*app_, second);
  box_->writes_to_fail = 1;

  // Tick at 100 loses the first packet; the tick at 130 reconnects (two 200 ms waits) and
  // sends the second; polling goes on 30 ms after that tick's re-arm.
  host::RunFor(100 + 30 + 400 + 30 * 3 + 15);

  EXPECT_EQ(app_->link.LinkUp, 1);
  std::vector<std::vector<std::uint8_t>> written = WrittenPackets();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0][3], 1);
  EXPECT_EQ(written[1][3], 2);
  EXPECT_EQ(StatusReadTimes(), (std::vector<std::int64_t>{100, 560, 590, 620}));
}

}  // namespace
