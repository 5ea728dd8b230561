/*
 * Drives the simulated box through its sector reads and writes and checks the returned bytes, the
 * packet log and the state of the unit behind it. The fixture opens a box on a fake clock; its
 * helpers pad packets to a sector, play a touch as press, wait and release, and turn a ten-sector
 * read back into a display that can be searched for text. Time passes when a test moves the clock,
 * so scrolling, the volume bar and log times are exact. The global allocation operators are
 * replaced to count allocations on one thread.
 */
#include "sim/simulated_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_support.h"

// Counts allocations made on the thread that asks, so a test can show that a read or a write
// allocates nothing. GCC cannot see that this pair of replacements belongs together.
namespace {
// Both variables are per thread, so allocations made elsewhere while a test counts do not change
// its result.
thread_local bool counting_allocations = false;
thread_local int allocations = 0;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The default array form of new ends up here too, so both forms are counted. malloc may return
// null for size 0, which would be taken for a failure, so at least one byte is requested.
void* operator new(std::size_t size) {
  if (counting_allocations) ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// The memory comes from malloc above, so both forms of delete have to give it back with free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace sim {
namespace {

using testing::DecodeFrame;
using testing::FakeClock;
using testing::FindText;
using Packet = std::array<std::uint8_t, 12>;

constexpr std::uint32_t kStatusLength = kSectorSize;
constexpr std::uint32_t kFrameLength = kSectorSize * kFrameSectorCount;

// The six bytes land in bytes 3 to 8, after the two header bytes and the prefix. Bytes 9 to 11
// stay zero because the braces zero the rest of the array.
Packet TouchPress(std::array<std::uint8_t, 6> bits, std::uint8_t prefix = 0x00) {
  Packet packet{0xA5, 0xE3, prefix};
  std::copy(bits.begin(), bits.end(), packet.begin() + 3);
  return packet;
}
constexpr Packet kRelease{0xA5, 0xE3};
const Packet kPreset3Press = TouchPress({0x00, 0x00, 0x00, 0x10, 0x10, 0x00});
const Packet kPowerPress = TouchPress({0x00, 0x00, 0x00, 0x10, 0x80, 0x00});
const Packet kVolUpPress = TouchPress({0x11, 0x00, 0x01, 0x00, 0x00, 0x00});

class SimulatedBoxTest : public ::testing::Test {
 protected:
  explicit SimulatedBoxTest(SimulatedBox::Options options = {})
      : box_(options, clock_.AsSimClock()) {
    // The packet log test relies on this start: it expects its first packet at 1000 ms.
    clock_.now_ms = 1000;
  }
  void SetUp() override { ASSERT_TRUE(box_.Open()); }

  struct Result {
    bool ok;
    std::uint32_t moved;
    std::vector<std::uint8_t> data;
  };
  // The buffer starts as 0xEE, so bytes the box did not write stay visible: a short read of 510
  // bytes must leave byte 510 at 0xEE.
  Result ReadSectors(std::uint32_t start, std::uint32_t count) {
    Result result{false, 0, std::vector<std::uint8_t>(count * kSectorSize, 0xEE)};
    result.ok = box_.Read(start, count, result.data, &result.moved);
    return result;
  }
  Result ReadStatus() { return ReadSectors(kMailboxSector, 1); }
  Result ReadFrame() { return ReadSectors(kMailboxSector, kFrameSectorCount); }
  bool WritePacket(const Packet& packet, std::uint32_t sector = kMailboxSector) {
    std::vector<std::uint8_t> data(kSectorSize, 0);
    std::copy(packet.begin(), packet.end(), data.begin());
    std::uint32_t moved = 0;
    return box_.Write(sector, 1, data, &moved);
  }
  // ASSERT_TRUE returns from this helper and not from the calling test, so after a failed press
  // the release is skipped and the test runs on. With the default hold a touch moves the clock by
  // 300 ms in total.
  void Touch(const Packet& press, std::int64_t held_ms = 200) {
    ASSERT_TRUE(WritePacket(press));
    clock_.now_ms += held_ms;
    ASSERT_TRUE(WritePacket(kRelease));
    clock_.now_ms += 100;
  }
  MonoDisplay Frame() {
    const Result frame = ReadFrame();
    EXPECT_TRUE(frame.ok);
    return DecodeFrame(frame.data);
  }

  // The clock must be declared before the box: members are built in this order, and the box is
  // given a function that keeps this clock's address.
  FakeClock clock_;
  SimulatedBox box_;
};

struct SignatureCase {
  int version;
  std::string signature;  // overrides the version when not empty
  std::string expected;   // bytes 0 to 10
};

TEST(SimulatedBoxSignatureTest, SectorHoldsTheChosenSignature) {
  // The explicit length of 11 keeps the zero byte, at which a string made from the plain literal
  // would end.
  const SignatureCase cases[] = {
      {1, "", "VARDELO0001"},
      {2, "", "VARDELO0002"},
      {1, "VARDELO0003", "VARDELO0003"},
      {1, "vardelo0001", "vardelo0001"},
      {1, std::string("VARDELO000\0", 11), std::string("VARDELO000\0", 11)},
  };
  FakeClock clock;
  for (const SignatureCase& c : cases) {
    SimulatedBox::Options options;
    options.version = c.version;
    options.signature = c.signature;
    SimulatedBox box(options, clock.AsSimClock());
    ASSERT_TRUE(box.Open());
    std::vector<std::uint8_t> sector(kSectorSize, 0xEE);
    std::uint32_t moved = 0;
    ASSERT_TRUE(box.Read(kSignatureSector, 1, sector, &moved));
    EXPECT_EQ(moved, kSectorSize);
    EXPECT_EQ(std::string(sector.begin(), sector.begin() + 11), c.expected);
    EXPECT_TRUE(std::all_of(sector.begin() + 11, sector.end(), [](auto b) { return b == 0; }));
  }
}

TEST_F(SimulatedBoxTest, UnsupportedSectorsReadAsZeros) {
  // 596 and 598 are the neighbours of the signature sector 597. 630 and 638 lie within the ten
  // sectors of a frame read from 629, yet give zeros when the read starts there.
  for (std::uint32_t sector : {0u, 596u, 598u, 630u, 638u, 639u, 100000u}) {
    const Result result = ReadSectors(sector, 1);
    ASSERT_TRUE(result.ok) << sector;
    EXPECT_EQ(result.moved, kSectorSize);
    EXPECT_TRUE(std::all_of(result.data.begin(), result.data.end(), [](auto b) { return b == 0; }))
        << sector;
  }
  const Result two = ReadSectors(kSignatureSector, 2);
  EXPECT_EQ(std::string(two.data.begin(), two.data.begin() + 11), "VARDELO0001");
  EXPECT_TRUE(
      std::all_of(two.data.begin() + kSectorSize, two.data.end(), [](auto b) { return b == 0; }));
}

TEST_F(SimulatedBoxTest, OpenIsExclusive) {
  EXPECT_TRUE(box_.is_open());
  EXPECT_FALSE(box_.Open());
  box_.Close();
  EXPECT_FALSE(ReadStatus().ok) << "a closed box moves nothing";
  EXPECT_FALSE(WritePacket(kPowerPress));
  EXPECT_TRUE(box_.Open());
  EXPECT_TRUE(ReadStatus().ok);
}

TEST_F(SimulatedBoxTest, TransfersNeedRoomForEverySector) {
  std::vector<std::uint8_t> small(kSectorSize * 10 - 1);
  // The 99 shows that a refused read sets the count to 0 instead of leaving it. The buffer is one
  // byte short of ten sectors.
  std::uint32_t moved = 99;
  EXPECT_FALSE(box_.Read(kMailboxSector, 10, small, &moved));
  EXPECT_EQ(moved, 0u);
  EXPECT_FALSE(box_.Write(kMailboxSector, 1, std::span(small).first(100), &moved));
  EXPECT_FALSE(box_.Read(kMailboxSector, 0, small, &moved));
}

TEST_F(SimulatedBoxTest, PageDataFlagFollowsTheDisplay) {
  const Result first = ReadStatus();
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.moved, kStatusLength);
  EXPECT_NE(first.data[505], 0) << "nothing delivered yet";
  EXPECT_EQ(first.data[504], SimulatedBox::kStatusReady | SimulatedBox::kStatusUnitOn);
  EXPECT_NE(ReadStatus().data[505], 0) << "a status read delivers no frame";

  ASSERT_TRUE(ReadFrame().ok);
  EXPECT_EQ(ReadStatus().data[505], 0);
  EXPECT_EQ(ReadStatus().data[505], 0);

  Touch(kPreset3Press);
  EXPECT_NE(ReadStatus().data[505], 0) << "a button changed the display";
  ASSERT_TRUE(ReadFrame().ok);
  EXPECT_EQ(ReadStatus().data[505], 0);

  // No touch happens here. Time alone moves the station text by one step, and that must raise the
  // flag again.
  clock_.now_ms += FactoryUnit::kScrollStepMs;
  EXPECT_NE(ReadStatus().data[505], 0) << "the station text moved on";
}

TEST_F(SimulatedBoxTest, TenSectorReadCarriesTheWholeFrameEndingWithRow8E) {
  const Result frame = ReadFrame();
  ASSERT_TRUE(frame.ok);
  EXPECT_EQ(frame.moved, kFrameLength);
  std::vector<std::uint8_t> ids;
  for (std::uint32_t sector = 0; sector < kFrameSectorCount; ++sector) {
    // Bytes 508 to 510 of a sector name its three rows, so ten sectors carry 30 ids: the left and
    // right halves of 15 pages.
    for (int slot = 0; slot < 3; ++slot)
      ids.push_back(frame.data[sector * kSectorSize + 508 + slot]);
    EXPECT_EQ(frame.data[sector * kSectorSize + 506], 0) << "no key queued";
  }
  std::vector<std::uint8_t> expected;
  for (int page = 0; page < 15; ++page) {
    expected.push_back(static_cast<std::uint8_t>(page));
    expected.push_back(static_cast<std::uint8_t>(0x80 + page));
  }
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(frame.data[9 * kSectorSize + 510], 0x8E);

  // The line under the status line, row 30 from column 8 to 312, is bit 6 of page 3: its
  // left half (id 0x03) is the first row of sector 2, its right half (id 0x83) the second.
  const int row = FactoryUnit::kStatusLineY + 10;
  ASSERT_EQ(row, 30);
  ASSERT_EQ(frame.data[2 * kSectorSize + 508], 0x03);
  ASSERT_EQ(frame.data[2 * kSectorSize + 509], 0x83);
  const std::uint8_t* left = frame.data.data() + 2 * kSectorSize;
  const std::uint8_t* right = frame.data.data() + 2 * kSectorSize + 160;
  // Row 30 is 3 * 8 + 6, so the line sits under mask 0x40. A half row holds 160 columns: column
  // 170 is byte 10 of the right half.
  for (int column = 0; column < 320; ++column) {
    const std::uint8_t byte = column < 160 ? left[column] : right[column - 160];
    EXPECT_EQ((byte & 0x40) != 0, column >= FactoryUnit::kLeft && column <= FactoryUnit::kRight)
        << column;
  }
  EXPECT_TRUE(DecodeFrame(frame.data) == box_.Display());
}

TEST_F(SimulatedBoxTest, KeyCodesAreDeliveredOnceInOrder) {
  // Code 0 must be refused, because a zero in byte 506 tells the reader that no key is waiting.
  EXPECT_FALSE(box_.QueueKeyCode(0));
  for (int code = 1; code <= 12; ++code) ASSERT_TRUE(box_.QueueKeyCode(code));
  EXPECT_EQ(box_.PendingKeyCodes(), 12u);

  std::vector<int> delivered;
  const Result status = ReadStatus();
  delivered.push_back(status.data[506]);
  const Result frame = ReadFrame();
  // The status read took code 1. Each of the ten sectors of the frame read takes one more, 2 to
  // 11, so the two status reads after it get 12 and then 0.
  for (std::uint32_t sector = 0; sector < kFrameSectorCount; ++sector) {
    delivered.push_back(frame.data[sector * kSectorSize + 506]);
  }
  delivered.push_back(ReadStatus().data[506]);
  delivered.push_back(ReadStatus().data[506]);
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}));
  EXPECT_EQ(box_.PendingKeyCodes(), 0u);

  for (std::size_t i = 0; i < SimulatedBox::kKeyQueueCapacity; ++i) {
    ASSERT_TRUE(box_.QueueKeyCode(0x51));
  }
  EXPECT_FALSE(box_.QueueKeyCode(0x52)) << "queue full";
}

TEST(SimulatedBoxFaultTest, AbsentBoxOpensOnlyOncePluggedIn) {
  FakeClock clock;
  SimulatedBox::Options options;
  options.present = false;
  SimulatedBox box(options, clock.AsSimClock());
  EXPECT_FALSE(box.Open());
  box.Replug();
  EXPECT_TRUE(box.Open());
}

TEST_F(SimulatedBoxTest, UnpluggedBoxFailsUntilReopened) {
  box_.Unplug();
  EXPECT_FALSE(ReadStatus().ok);
  EXPECT_FALSE(WritePacket(kPowerPress));
  EXPECT_FALSE(box_.Open());
  box_.Replug();
  EXPECT_FALSE(ReadStatus().ok) << "the handle from before the unplug stays dead";
  EXPECT_FALSE(WritePacket(kPowerPress));
  box_.Close();
  ASSERT_TRUE(box_.Open());
  EXPECT_TRUE(ReadStatus().ok);
  EXPECT_TRUE(WritePacket(kPowerPress));
  EXPECT_EQ(box_.PacketCount(), 1u) << "packets written while unplugged never arrived";
}

TEST_F(SimulatedBoxTest, ShortReadsMoveFewerBytesAndHandOutNothing) {
  ASSERT_TRUE(box_.QueueKeyCode(0x53));
  // Without a second argument a short read lacks 2 bytes: 512 - 2 = 510 and 5120 - 2 = 5118. The
  // second argument, used further down, sets the shortfall: 1 gives 511.
  box_.ShortNextReads(2);
  const Result status = ReadStatus();
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.moved, 510u);
  EXPECT_EQ(status.data[510], 0xEE) << "bytes past the short count are not written";
  const Result frame = ReadFrame();
  EXPECT_TRUE(frame.ok);
  EXPECT_EQ(frame.moved, 5118u);
  EXPECT_EQ(box_.PendingKeyCodes(), 1u);

  const Result after = ReadStatus();
  EXPECT_EQ(after.moved, kStatusLength);
  EXPECT_EQ(after.data[506], 0x53);
  EXPECT_NE(after.data[505], 0) << "the short frame did not count as delivered";

  box_.ShortNextReads(1, 1);
  EXPECT_EQ(ReadStatus().moved, 511u);
}

TEST_F(SimulatedBoxTest, FailedReadsAndWrites) {
  box_.FailNextReads(2);
  EXPECT_FALSE(ReadStatus().ok);
  EXPECT_FALSE(ReadFrame().ok);
  EXPECT_TRUE(ReadStatus().ok);

  box_.FailNextWrites(1);
  EXPECT_FALSE(WritePacket(kPowerPress));
  EXPECT_TRUE(box_.Unit().power()) << "a failed write never reaches the unit";
  EXPECT_EQ(box_.PacketCount(), 0u);
  EXPECT_TRUE(WritePacket(kPowerPress));
  EXPECT_FALSE(box_.Unit().power());
}

TEST_F(SimulatedBoxTest, GarbageReadsReturnRandomMailboxBytes) {
  ASSERT_TRUE(box_.QueueKeyCode(0x53));
  box_.GarbageNextReads(2);
  const Result status = ReadStatus();
  const Result frame = ReadFrame();
  ASSERT_TRUE(status.ok && frame.ok);
  EXPECT_EQ(frame.moved, kFrameLength);
  // On average one random byte in 256 is zero, about 20 of 5120, so 4500 leaves a wide margin. The
  // predicate returns the byte itself, and a non-zero byte counts as true.
  const auto nonzero =
      std::count_if(frame.data.begin(), frame.data.end(), [](auto b) { return b; });
  EXPECT_GT(nonzero, 4500);
  EXPECT_FALSE(DecodeFrame(frame.data) == box_.Display());
  EXPECT_EQ(box_.PendingKeyCodes(), 1u);
  box_.GarbageNextReads(1);
  const Result signature = ReadSectors(kSignatureSector, 1);
  EXPECT_EQ(std::string(signature.data.begin(), signature.data.begin() + 11), "VARDELO0001")
      << "the signature sector is not affected";
  // Zero cancels garbage that is still pending, so the next mailbox read is normal whether or not
  // the signature read used up the one asked for.
  box_.GarbageNextReads(0);
  EXPECT_EQ(ReadStatus().data[506], 0x53) << "back to normal";

  // The same seed gives the same garbage.
  FakeClock clock;
  SimulatedBox other({}, clock.AsSimClock());
  ASSERT_TRUE(other.Open());
  // The status read above was the first garbage read of box_, so it is the one to compare with the
  // first of this box. The frame read came later in the random sequence.
  other.GarbageNextReads(1);
  std::vector<std::uint8_t> data(kStatusLength);
  std::uint32_t moved = 0;
  ASSERT_TRUE(other.Read(kMailboxSector, 1, data, &moved));
  EXPECT_EQ(data, status.data);
}

TEST_F(SimulatedBoxTest, PresetTouchRecallsTheStationOnTheMirroredDisplay) {
  Touch(kPreset3Press);
  EXPECT_EQ(box_.Unit().frequency_khz(), 95500);
  const MonoDisplay frame = Frame();
  const auto frequency = FindText(frame, "95.5", FactoryUnit::kMainScale);
  ASSERT_TRUE(frequency.has_value());
  EXPECT_GE(frequency->y, 47) << "in the strip band";
  // The text is 7 font rows high times the scale, so this is its last row; the band ends at row
  // 104.
  EXPECT_LE(frequency->y + 7 * FactoryUnit::kMainScale - 1, 104);
  EXPECT_TRUE(FindText(frame, "P3", 1).has_value());
}

TEST_F(SimulatedBoxTest, PowerTogglesFromTouches) {
  ASSERT_TRUE(FindText(Frame(), "88.1", FactoryUnit::kMainScale));
  Touch(kPowerPress);
  EXPECT_FALSE(box_.Unit().power());
  EXPECT_EQ(ReadStatus().data[504], SimulatedBox::kStatusReady);
  EXPECT_FALSE(FindText(Frame(), "88.1", FactoryUnit::kMainScale));
  Touch(kPowerPress);
  EXPECT_TRUE(box_.Unit().power());
  EXPECT_TRUE(FindText(Frame(), "88.1", FactoryUnit::kMainScale));
}

TEST_F(SimulatedBoxTest, VolumeTouchAndVolumeKeyRepliesShowTheBar) {
  Touch(kVolUpPress);
  // The volume starts at 12, and a whole touch, press and release together, adds one step.
  EXPECT_EQ(box_.Unit().volume(), 13);
  MonoDisplay frame = Frame();
  EXPECT_TRUE(FindText(frame, "VOL", 2));
  EXPECT_TRUE(FindText(frame, "13", 2));

  // Replies to the VOL keys have no release; each one steps the volume.
  const Packet vol_down_reply{0xA5, 0xE3, 0x30, 0x88, 0x00, 0x02, 0, 0, 0, 0, 0, 0};
  const Packet vol_down_again{0xA5, 0xE3, 0x30, 0x88, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(WritePacket(vol_down_reply));
  ASSERT_TRUE(WritePacket(vol_down_again));
  EXPECT_EQ(box_.Unit().volume(), 11);
  EXPECT_TRUE(FindText(Frame(), "11", 2));

  // The clock has not moved since the last reply, so the bar must be gone exactly kVolumeBarMs
  // after the last step.
  clock_.now_ms += FactoryUnit::kVolumeBarMs;
  EXPECT_FALSE(FindText(Frame(), "VOL", 2));
}

TEST_F(SimulatedBoxTest, EveryWrittenPacketIsLoggedWithItsTime) {
  const Packet startup{0xA5, 0xE3, 0, 0, 0, 0x33, 0, 0, 0, 0, 0, 0x30};
  const Packet status{0xA5, 0xE3, 0x30, 0, 0, 0, 0, 0, 0, 3, 0xA1, 0x30};
  const Packet key_reply{0xA5, 0xE3, 0x30, 0, 0, 0, 0, 0, 0, 2, 0xB8, 0x30};
  ASSERT_TRUE(WritePacket(startup));
  clock_.now_ms = 1400;
  ASSERT_TRUE(WritePacket(status));
  clock_.now_ms = 1430;
  ASSERT_TRUE(WritePacket(key_reply));
  // This power press succeeds but lies outside the mailbox. It must neither be logged nor switch
  // the unit off, which the log size of 3 and power() confirm below.
  ASSERT_TRUE(WritePacket(kPowerPress, kMailboxSector + 1)) << "other sectors take writes";

  const std::vector<LoggedPacket> log = box_.Packets();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].time_ms, 1000);
  EXPECT_EQ(log[0].bytes, startup);
  EXPECT_EQ(log[1].time_ms, 1400);
  EXPECT_EQ(log[1].bytes, status);
  EXPECT_EQ(log[2].bytes, key_reply);
  const FactoryUnit unit = box_.Unit();
  EXPECT_TRUE(unit.power()) << "start-up and status packets change nothing";
  EXPECT_EQ(unit.volume(), 12);
  EXPECT_EQ(unit.key_replies(), 1);
  EXPECT_EQ(unit.last_key_reply(), 0xB8);

  box_.ClearPacketLog();
  EXPECT_EQ(box_.PacketCount(), 0u);
  EXPECT_TRUE(box_.Packets().empty());
}

TEST_F(SimulatedBoxTest, LogKeepsTheNewestPacketsWhenFull) {
  for (std::size_t i = 0; i < PacketLog::kCapacity + 5; ++i) {
    // The time equals the index, so the five packets pushed out are those at 0 to 4 and the oldest
    // one kept has time 5. PacketCount still includes the ones pushed out.
    clock_.now_ms = static_cast<std::int64_t>(i);
    ASSERT_TRUE(WritePacket(kRelease));
  }
  const std::vector<LoggedPacket> log = box_.Packets();
  EXPECT_EQ(box_.PacketCount(), PacketLog::kCapacity + 5);
  ASSERT_EQ(log.size(), PacketLog::kCapacity);
  EXPECT_EQ(log.front().time_ms, 5);
  EXPECT_EQ(log.back().time_ms, static_cast<std::int64_t>(PacketLog::kCapacity + 4));
}

TEST_F(SimulatedBoxTest, ReadsAndWritesAllocateNothing) {
  std::vector<std::uint8_t> frame(kFrameLength);
  std::vector<std::uint8_t> command(kSectorSize);
  std::copy(kVolUpPress.begin(), kVolUpPress.end(), command.begin());
  ASSERT_TRUE(box_.QueueKeyCode(0x52));
  std::uint32_t moved = 0;
  // The buffers are allocated before this point and the test macros stay outside the counted loop,
  // since both may allocate. The queued key, the volume press and the moving clock give the reads
  // and writes real work to do.
  counting_allocations = true;
  for (int i = 0; i < 20; ++i) {
    clock_.now_ms += 30;
    box_.Read(kMailboxSector, 1, std::span(frame).first(kSectorSize), &moved);
    box_.Read(kMailboxSector, kFrameSectorCount, frame, &moved);
    box_.Write(kMailboxSector, 1, command, &moved);
  }
  counting_allocations = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(box_.PacketCount(), 20u) << "the loop did its work";
}

TEST(SimulatedBoxThreadTest, KeyCodesSurviveAReaderOnAnotherThread) {
  // The device thread reads while the test thread queues key codes and injects faults.
  FakeClock clock;
  SimulatedBox box({}, clock.AsSimClock());
  ASSERT_TRUE(box.Open());
  constexpr int kCodes = 2000;
  std::atomic<bool> done = false;
  std::vector<int> received;
  std::thread reader([&] {
    std::vector<std::uint8_t> data(kFrameLength);
    std::uint32_t moved = 0;
    // done is set after the last code is queued, so once it is seen, an empty queue means that
    // nothing is left to read.
    for (int i = 0; !done || box.PendingKeyCodes() > 0; ++i) {
      const std::uint32_t count = i % 3 == 0 ? kFrameSectorCount : 1;
      // A failed or short read hands out no key code, so skipping it loses none.
      if (!box.Read(kMailboxSector, count, data, &moved) || moved != count * kSectorSize) continue;
      for (std::uint32_t sector = 0; sector < count; ++sector) {
        if (const int code = data[sector * kSectorSize + 506]; code != 0) received.push_back(code);
      }
    }
  });
  // The codes run from 1 to 255 and start again, which avoids 0, the value for no key. When the
  // queue is full, the loop yields until the reader has made room.
  for (int i = 0; i < kCodes; ++i) {
    while (!box.QueueKeyCode(static_cast<std::uint8_t>(1 + i % 255))) std::this_thread::yield();
    if (i % 100 == 0) box.ShortNextReads(1);
    if (i % 150 == 0) box.FailNextReads(1);
    clock.now_ms += 10;
  }
  done = true;
  // The reader fills received without a lock, so it must have ended before the vector is looked at
  // here.
  reader.join();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kCodes));
  for (int i = 0; i < kCodes; ++i) ASSERT_EQ(received[i], 1 + i % 255) << i;
}

}  // namespace
}  // namespace sim
