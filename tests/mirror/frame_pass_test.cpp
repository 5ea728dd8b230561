// Page rows into the page buffer, the frame pass into the mask, and what follows a change:
// the composition of the display mode, message 0x503 and the repaint counter.

#include "mirror/frame_pass.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/messages.h"
#include "mirror/compositors.h"
#include "mirror_fixture.h"

namespace {

class FramePassTest : public MirrorTest {
 protected:
  bool Lit(int column, int row) const { return app_->mask.cells[row][column] == 0xFF; }
  int LitCells() const {
    int count = 0;
    for (const auto& row : app_->mask.cells) {
      for (std::uint8_t cell : row) count += cell != 0;
    }
    return count;
  }
};

TEST_F(FramePassTest, ChangedByteRewritesItsEightCellsComposesTheModeAndSignals) {
  struct Case {
    std::uint8_t mode;
    int x, y;  // where cell (40, 40) lands in the composed frame
  };
  MakeFrames();
  for (const Case& test : {Case{kFullPanelMode, 80, 83}, Case{kStripMode, 40, 27}}) {
    SCOPED_TRACE(test.mode);
    app_->pages = LcdPageBuffer{};
    app_->mask = MirrorMask{};
    windows_.Clear();
    FillComposed(0x55);
    app_->panel.display_mode = test.mode;
    app_->poll.repaint_counter = 9;

    StoreRow(0x05, {40}, 0x81);  // page 5, pixel rows 40 and 47
    EXPECT_EQ(FrameReadyCount(), 0) << "only the end-of-frame row runs the pass";
    StoreRow(kEndOfFrameRowId);
    EXPECT_EQ(FrameReadyCount(), 1);
    EXPECT_EQ(app_->poll.repaint_counter, 0u);
    EXPECT_TRUE(Lit(40, 40));
    EXPECT_TRUE(Lit(40, 47));
    EXPECT_EQ(LitCells(), 2);
    EXPECT_EQ(ComposedPixel(test.x, test.y), kMirrorRed);

    // Every cell of a changed byte is rewritten, lit or not.
    StoreRow(0x05, {40}, 0x02);
    StoreRow(kEndOfFrameRowId);
    EXPECT_EQ(FrameReadyCount(), 2);
    EXPECT_FALSE(Lit(40, 40));
    EXPECT_TRUE(Lit(40, 41));
    EXPECT_FALSE(Lit(40, 47));
    EXPECT_EQ(LitCells(), 1);
    EXPECT_EQ(ComposedPixel(test.x, test.y), 0u);
  }
}

TEST_F(FramePassTest, StillOrBlankFramesComposeNothingAndLeaveTheCounter) {
  MakeFrames();
  FillComposed(0x55);
  app_->poll.repaint_counter = 3;
  StoreRow(kEndOfFrameRowId);  // the first frame after start, all blank
  EXPECT_EQ(FrameReadyCount(), 0);
  EXPECT_EQ(app_->poll.repaint_counter, 3u);

  StoreRow(0x02, {7});
  StoreRow(kEndOfFrameRowId, {100});
  ASSERT_EQ(FrameReadyCount(), 1);
  FillComposed(0x55);
  app_->poll.repaint_counter = 4;
  StoreRow(0x02, {7});  // the same picture again
  StoreRow(kEndOfFrameRowId, {100});
  EXPECT_EQ(FrameReadyCount(), 1);
  EXPECT_EQ(app_->poll.repaint_counter, 4u);
  EXPECT_TRUE(ComposedIsFilledWith(0x55));
}

TEST_F(FramePassTest, ByteThatChangesAndChangesBackIsNoChange) {
  StoreRow(0x01, {5});
  StoreRow(kEndOfFrameRowId);
  ASSERT_EQ(FrameReadyCount(), 1);
  StoreRow(0x01, {});
  StoreRow(0x01, {5});
  StoreRow(kEndOfFrameRowId);
  EXPECT_EQ(FrameReadyCount(), 1);
  EXPECT_TRUE(Lit(5, 8));
}

// Page rows of one sector are stored in order 1, 2, 3; the end-of-frame row runs the pass at
// once, so rows after it in the sector wait for the next frame.
TEST_F(FramePassTest, EndOfFrameRowPlaceInTheSector) {
  struct Case {
    const char* name;
    std::array<std::uint8_t, 3> ids;
    bool others_in_this_frame;
  };
  for (const Case& test : {Case{"row 1", {kEndOfFrameRowId, 0x02, 0x83}, false},
                           Case{"row 3", {0x02, 0x83, kEndOfFrameRowId}, true}}) {
    SCOPED_TRACE(test.name);
    app_->pages = LcdPageBuffer{};
    app_->mask = MirrorMask{};
    windows_.Clear();
    for (std::uint8_t id : test.ids) StoreRow(id, {10});
    EXPECT_EQ(FrameReadyCount(), 1);
    EXPECT_TRUE(Lit(170, 112));  // page 14, right half, byte 10
    EXPECT_EQ(Lit(10, 16), test.others_in_this_frame);
    EXPECT_EQ(Lit(170, 24), test.others_in_this_frame);

    StoreRow(kEndOfFrameRowId, {10});
    EXPECT_EQ(FrameReadyCount(), test.others_in_this_frame ? 1 : 2);
    EXPECT_TRUE(Lit(10, 16));
    EXPECT_TRUE(Lit(170, 24));
  }
}

TEST_F(FramePassTest, TwoEndOfFrameRowsInOneReadEachRunAPass) {
  struct Case {
    const char* name;
    std::vector<int> between;
    int messages;
  };
  for (const Case& test :
       {Case{"rows between change a byte", {6}, 2}, Case{"rows between change nothing", {5}, 1}}) {
    SCOPED_TRACE(test.name);
    StoreRow(0x01, {});
    StoreRow(kEndOfFrameRowId);
    windows_.Clear();
    StoreRow(0x01, {5});
    StoreRow(kEndOfFrameRowId);
    StoreRow(0x01, test.between);
    StoreRow(kEndOfFrameRowId);
    EXPECT_EQ(FrameReadyCount(), test.messages);
  }
}

TEST_F(FramePassTest, RowIdNamesTheSlotAndHalfAndOnlyEndOfFrameRunsThePass) {
  struct Case {
    std::uint8_t id;
    int slot;
    int half_offset;
    bool in_frame;  // the slot is one of the frame's pages
  };
  const Case cases[] = {
      {0x00, 0, 0, true},     {0x80, 0, 160, true},   {0x0E, 14, 0, true},  {0x7E, 14, 0, true},
      {0x7F, 15, 160, false}, {0x8F, 15, 160, false}, {0x1F, 15, 0, false}, {0xF3, 3, 160, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(static_cast<int>(test.id));
    windows_.Clear();
    std::uint8_t row[LcdPageBuffer::kRowBytes];
    std::fill(std::begin(row), std::end(row), 0x5A);
    StorePageRow(*app_, test.id, row);
    EXPECT_EQ(FrameReadyCount(), 0);
    EXPECT_TRUE(std::equal(std::begin(row), std::end(row),
                           app_->pages.current[test.slot] + test.half_offset));
    StoreRow(kEndOfFrameRowId);
    EXPECT_EQ(FrameReadyCount(), test.in_frame ? 1 : 0);
    // Back to blank for the next case.
    std::fill(std::begin(row), std::end(row), 0);
    StorePageRow(*app_, test.id, row);
    StoreRow(kEndOfFrameRowId);
  }
  EXPECT_EQ(LitCells(), 0);
}

TEST_F(FramePassTest, BytesOutsideTwoTo312NeverReachTheMask) {
  StoreRow(0x00, {0, 1, 2});                                 // slot bytes 0, 1, 2
  StoreRow(0x80, {152, 153, 154, 155, 156, 157, 158, 159});  // slot bytes 312 to 319
  StoreRow(kEndOfFrameRowId);
  EXPECT_EQ(FrameReadyCount(), 1);
  EXPECT_EQ(LitCells(), 16);
  for (int row = 0; row < 8; ++row) {
    EXPECT_TRUE(Lit(2, row));
    EXPECT_TRUE(Lit(312, row));
  }
  // Changes there alone are no change at all.
  StoreRow(0x03, {0, 1});
  StoreRow(0x83, {153, 159});
  StoreRow(kEndOfFrameRowId);
  EXPECT_EQ(FrameReadyCount(), 1);
  EXPECT_EQ(LitCells(), 16);
}

TEST_F(FramePassTest, WithoutFramesTheMessageStillGoesAndTheCounterIsCleared) {
  app_->poll.repaint_counter = 6;
  StoreRow(0x04, {50});
  StoreRow(kEndOfFrameRowId);
  EXPECT_EQ(FrameReadyCount(), 1);
  EXPECT_EQ(app_->poll.repaint_counter, 0u);
  EXPECT_TRUE(Lit(50, 32));
}

// Each pass leaves the composed frame as a whole composition of the mask would, whichever
// pages changed and also after a change of the look or of the display mode between passes.
TEST_F(FramePassTest, EachPassLeavesTheWholeCompositionOfTheMask) {
  MakeFrames();
  FillComposed(0x55);
  const BITMAP& composed = app_->composed_frame.record;
  const auto* pixels = static_cast<const std::uint8_t*>(composed.bmBits);
  const std::vector<std::uint8_t>::size_type bytes = composed.bmWidthBytes * composed.bmHeight;
  struct Step {
    std::uint8_t page;
    int byte;
    int solid_pixels;
    std::uint8_t mode;
  };
  const Step steps[] = {{0x02, 40, 0, kFullPanelMode}, {0x09, 130, 0, kFullPanelMode},
                        {0x02, 41, 0, kFullPanelMode}, {0x0E, 7, 1, kFullPanelMode},
                        {0x03, 90, 1, kStripMode},     {0x03, 91, 1, kStripMode},
                        {0x0A, 12, 1, kFullPanelMode}, {0x00, 150, 0, kFullPanelMode}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "page " << int{step.page} << " byte " << step.byte);
    app_->settings.solid_pixels = step.solid_pixels;
    app_->panel.display_mode = step.mode;
    StoreRow(step.page, {step.byte}, 0x5A);
    StoreRow(kEndOfFrameRowId);
    const std::vector<std::uint8_t> after_pass(pixels, pixels + bytes);
    std::lock_guard lock(app_->composition_mutex);
    ASSERT_TRUE(step.mode == kFullPanelMode ? ComposeFullPanel(*app_) : ComposeStrip(*app_));
    ASSERT_TRUE(std::equal(after_pass.begin(), after_pass.end(), pixels));
  }
}

// The UI thread's handler takes the composition lock; the frame pass must have let go of it
// and finished composing before it sends the message and waits.
TEST_F(FramePassTest, MessageComesAfterTheCompositionWithTheLockFree) {
  MakeFrames();
  bool lock_free = false;
  std::uint32_t pixel_at_message = 0;
  windows_.SetHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kFrameReadyMessage) return std::nullopt;
    std::thread probe([&] {
      lock_free = app_->composition_mutex.try_lock();
      if (lock_free) app_->composition_mutex.unlock();
    });
    probe.join();
    pixel_at_message = ComposedPixel(80, 83);
    return 0;
  });
  StoreRow(0x05, {40}, 0x01);
  StoreRow(kEndOfFrameRowId);
  ASSERT_EQ(FrameReadyCount(), 1);
  EXPECT_TRUE(lock_free);
  EXPECT_EQ(pixel_at_message, kMirrorRed);
}

}  // namespace
