// The box as the simulation lays its faults over it: by time, and inside frames.

#include "simulation/box_under_test.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace simulation {
namespace {

// Keeps what the wrapper reports, so that tests can compare whole sequences. A failed read is
// stored as 0 bytes moved, and a frame as false when its pages pointer is null.
class Recorder : public BoxUnderTest::Observer {
 public:
  void MailboxWritten(const std::uint8_t* sector, bool ok) override {
    writes.push_back({sector[0], ok});
  }
  void MailboxRead(std::uint32_t count, bool ok, std::uint32_t moved,
                   const std::uint8_t*) override {
    reads.push_back({count, ok ? moved : 0});
  }
  void FrameRead(const FramePages* pages) override { frames.push_back(pages != nullptr); }

  std::vector<std::pair<std::uint8_t, bool>> writes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;  // count, bytes moved
  std::vector<bool> frames;                                    // whole frames true
};

class BoxUnderTestTest : public ::testing::Test {
 protected:
  BoxUnderTestTest() {
    auto clock = [this] { return now_; };
    box_ = std::make_shared<sim::SimulatedBox>(sim::SimulatedBox::Options{}, clock);
    // The box and the wrapper read now_ through the same clock, so moving it affects both at once.
    // The seed 7 decides how frames are spoiled, and the random rows test depends on it.
    under_test_ = std::make_unique<BoxUnderTest>(box_, clock, 7);
    under_test_->SetObserver(&recorder_);
  }
  bool ReadFrame() {
    std::uint32_t moved = 0;
    return under_test_->Read(629, 10, buffer_, &moved);
  }

  std::int64_t now_ = 0;
  std::shared_ptr<sim::SimulatedBox> box_;
  std::unique_ptr<BoxUnderTest> under_test_;
  Recorder recorder_;
  std::array<std::uint8_t, 5120> buffer_{};
};

TEST_F(BoxUnderTestTest, AnUnplugEndsAtItsTimeWhateverReadsTheBox) {
  ASSERT_TRUE(under_test_->Discoverable());
  under_test_->UnplugFor(1000);
  EXPECT_FALSE(under_test_->Discoverable());
  EXPECT_FALSE(under_test_->Open());
  // An unplug of 1000 ms from time 0 covers 0 to 999. At 1000 the box opens again without a call
  // to plug it in.
  now_ = 999;
  EXPECT_FALSE(under_test_->Open());
  now_ = 1000;
  EXPECT_TRUE(under_test_->Open());
}

TEST_F(BoxUnderTestTest, AHiddenSignatureReadsAsZerosUntilItComesBack) {
  under_test_->HideSignatureFor(500);
  EXPECT_FALSE(under_test_->Discoverable());
  ASSERT_TRUE(under_test_->Open());
  std::array<std::uint8_t, 512> sector{};
  std::uint32_t moved = 0;
  // The read itself succeeds while the signature is hidden; it is the zeros that make the box
  // undiscoverable. At 500 the signature is back without reopening.
  ASSERT_TRUE(under_test_->Read(597, 1, sector, &moved));
  EXPECT_EQ(sector[0], 0);
  now_ = 500;
  ASSERT_TRUE(under_test_->Read(597, 1, sector, &moved));
  EXPECT_EQ(sector[0], 'V');
}

TEST_F(BoxUnderTestTest, ReadsOfTheMailboxAreReportedWithWhatTheyMoved) {
  ASSERT_TRUE(under_test_->Open());
  std::uint32_t moved = 0;
  ASSERT_TRUE(under_test_->Read(597, 1, buffer_, &moved));  // the signature: not reported
  ASSERT_TRUE(under_test_->Read(629, 1, buffer_, &moved));
  ASSERT_TRUE(ReadFrame());
  // The fault is set on the box below the wrapper, which must still report the read: 1 sector, 0
  // bytes moved.
  box_->FailNextReads(1);
  EXPECT_FALSE(under_test_->Read(629, 1, buffer_, &moved));
  EXPECT_EQ(recorder_.reads,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 512}, {10, 5120}, {1, 0}}));
}

TEST_F(BoxUnderTestTest, RandomRowsSpoilOnlyTheFramesTheyWereAskedFor) {
  ASSERT_TRUE(under_test_->Open());
  ASSERT_TRUE(ReadFrame());
  // The request covers two ten-sector reads; the frame before it and the third one after it must
  // arrive whole.
  under_test_->RandomRowsInNextFrames(2);
  ASSERT_TRUE(ReadFrame());
  ASSERT_TRUE(ReadFrame());
  ASSERT_TRUE(ReadFrame());
  // A random row id can by chance be the right one; over two frames of 1 to 4 rows each,
  // with this seed, it is not.
  EXPECT_EQ(recorder_.frames, (std::vector<bool>{true, false, false, true}));
}

TEST_F(BoxUnderTestTest, ReportsEveryMailboxWriteAndWhetherTheBoxTookIt) {
  ASSERT_TRUE(under_test_->Open());
  std::array<std::uint8_t, 512> sector{0xA5};
  std::uint32_t moved = 0;
  EXPECT_TRUE(under_test_->Write(629, 1, sector, &moved));
  box_->FailNextWrites(1);
  EXPECT_FALSE(under_test_->Write(629, 1, sector, &moved));
  EXPECT_EQ(recorder_.writes,
            (std::vector<std::pair<std::uint8_t, bool>>{{0xA5, true}, {0xA5, false}}));
  // The observer hears of both writes, but the box logged just the one it took.
  EXPECT_EQ(box_->PacketCount(), 1u);
}

}  // namespace
}  // namespace simulation
