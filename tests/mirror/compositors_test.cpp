/*
 * Checks the full-panel and strip compositors, which draw the mirror mask over a background into a
 * composed bitmap. The parameterized tests run each fast compositor beside a plain reference on
 * equally prepared frames and compare all bytes, first for whole compositions, then for a
 * recomposition of changed mask rows alone. CompositorPixels pins the geometry with chosen cells
 * and literal pixel values, so it does not depend on the reference. The last test passes unusable
 * bitmap records and expects a refusal with the pixels unchanged.
 */
#include "mirror/compositors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "reference_composition.h"
#include "test_frames.h"

namespace {

// The stride is in bytes: three per pixel, rounded up to a multiple of four. A width of 803 needs
// 2409 bytes and so has a stride of 2412, with three bytes of padding.
struct Geometry {
  int width;
  int height;
  int stride;
};

void PrintTo(const Geometry& g, std::ostream* out) {
  *out << g.width << "x" << g.height << " stride " << g.stride;
}

// CaseName uses these values as indexes into kKinds, so both lists must keep the same order.
enum class MaskKind { kRandomHalf, kSparse, kEdges, kAllLit };

void FillMask(MirrorMask& mask, MaskKind kind, std::uint32_t seed) {
  switch (kind) {
    case MaskKind::kRandomHalf:
      FillRandomMask(mask, 50, seed);
      break;
    case MaskKind::kSparse:
      FillRandomMask(mask, 3, seed);
      break;
    case MaskKind::kEdges:
      // The columns and rows the frame pass never writes, and the first and last ones it does.
      for (int r = 0; r < MirrorMask::kRows; ++r) {
        for (int c : {0, 1, 2, 312}) mask.cells[r][c] = 0xFF;
        for (int c = 313; c < MirrorMask::kColumns; ++c) mask.cells[r][c] = 0xFF;
      }
      for (int r : {0, 14, 119}) std::memset(mask.cells[r], 0xFF, MirrorMask::kColumns);
      break;
    case MaskKind::kAllLit:
      std::memset(mask.cells, 0xFF, sizeof(mask.cells));
      break;
  }
}

// The fast compositors against the pixel-by-pixel definition, on whole frames (rows they must
// leave alone and row padding included), for the real frame size and for odd sizes.
class CompositorMatchesReference : public testing::TestWithParam<std::tuple<Geometry, MaskKind>> {
 protected:
  void SetUp() override {
    const auto [geometry, kind] = GetParam();
    FillMask(mask_, kind, 7);
    background_ = std::make_unique<TestFrame>(geometry.width, geometry.height, geometry.stride);
    fast_ = std::make_unique<TestFrame>(geometry.width, geometry.height, geometry.stride);
    expected_ = std::make_unique<TestFrame>(geometry.width, geometry.height, geometry.stride);
    // The fast and the expected frame start from the same seed. Bytes that a compositor must leave
    // alone are then equal in both, and a stray write to the top bar or the padding shows up as a
    // difference.
    background_->FillRandom(1);
    fast_->FillRandom(2);
    expected_->FillRandom(2);
  }

  MirrorMask mask_;
  std::unique_ptr<TestFrame> background_, fast_, expected_;
};

TEST_P(CompositorMatchesReference, FullPanelInBothLooks) {
  for (const bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "dotted");
    ASSERT_TRUE(reference::FullPanel(mask_, background_->record, expected_->record, solid));
    ASSERT_TRUE(ComposeFullPanelFrame(mask_, background_->record, fast_->record,
                                      solid ? PixelLook::kSolid : PixelLook::kDotted));
    ASSERT_EQ(fast_->pixels, expected_->pixels);
  }
}

TEST_P(CompositorMatchesReference, StripInBothColours) {
  for (const COLORREF colour : {kPanelMirrorColour, kBlueStripColour}) {
    SCOPED_TRACE(colour);
    ASSERT_TRUE(reference::Strip(mask_, background_->record, expected_->record, colour));
    ASSERT_TRUE(ComposeStripFrame(mask_, background_->record, fast_->record, colour));
    ASSERT_EQ(fast_->pixels, expected_->pixels);
  }
}

// A frame pass recomposes only the mask rows of the pages that changed, over the whole
// composition of the mask before them: the frame must be the whole composition of the new
// mask, for a change anywhere (the first, a middle and the last pages, and several at once).
constexpr MaskRows kChangedRows[] = {{0, 8}, {8, 16}, {48, 64}, {104, 112}, {112, 120}, {0, 120}};

// The range is half-open: {8, 16} replaces rows 8 to 15. The seed 11 used by the callers differs
// from SetUp's 7, so the random masks really change.
void ChangeRows(MirrorMask& mask, MaskRows rows, std::uint32_t seed) {
  MirrorMask other;
  FillRandomMask(other, 50, seed);
  for (int r = rows.first; r < rows.end; ++r) {
    std::memcpy(mask.cells[r], other.cells[r], MirrorMask::kColumns);
  }
}

// The fast frame gets the whole old mask and then just the changed rows, while the reference draws
// the whole new mask. Since mask row r covers frame rows 2r + 3 and 2r + 4, the range {48, 64} has
// to refresh frame rows 99 to 130; a range mapped one row off would leave old pixels behind.
TEST_P(CompositorMatchesReference, FullPanelRecomposesOnlyChangedRows) {
  for (const bool solid : {false, true}) {
    const PixelLook look = solid ? PixelLook::kSolid : PixelLook::kDotted;
    for (const MaskRows rows : kChangedRows) {
      SCOPED_TRACE(testing::Message() << (solid ? "solid" : "dotted") << " rows " << rows.first
                                      << " to " << rows.end);
      MirrorMask mask = mask_;
      ASSERT_TRUE(ComposeFullPanelFrame(mask, background_->record, fast_->record, look));
      ChangeRows(mask, rows, 11);
      ASSERT_TRUE(ComposeFullPanelFrame(mask, background_->record, fast_->record, look, rows));
      ASSERT_TRUE(reference::FullPanel(mask, background_->record, expected_->record, solid));
      ASSERT_EQ(fast_->pixels, expected_->pixels);
    }
  }
}

// Mask row r lands on frame row r - 13 here. The range {0, 8} therefore lies wholly above the
// frame and must change nothing, while {8, 16} is cut: only rows 13 to 15 show, as frame rows 0 to
// 2.
TEST_P(CompositorMatchesReference, StripRecomposesOnlyChangedRows) {
  for (const MaskRows rows : kChangedRows) {
    SCOPED_TRACE(testing::Message() << "rows " << rows.first << " to " << rows.end);
    MirrorMask mask = mask_;
    ASSERT_TRUE(ComposeStripFrame(mask, background_->record, fast_->record, kBlueStripColour));
    ChangeRows(mask, rows, 11);
    ASSERT_TRUE(
        ComposeStripFrame(mask, background_->record, fast_->record, kBlueStripColour, rows));
    ASSERT_TRUE(reference::Strip(mask, background_->record, expected_->record, kBlueStripColour));
    ASSERT_EQ(fast_->pixels, expected_->pixels);
  }
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Geometry, MaskKind>>& info) {
  static const char* const kKinds[] = {"RandomHalf", "Sparse", "Edges", "AllLit"};
  const Geometry g = std::get<0>(info.param);
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "_" +
         kKinds[static_cast<int>(std::get<1>(info.param))];
}

// Seven sizes times four masks give 28 cases for each test. The small frames check clipping: mask
// rows 0 to 119 take 240 frame rows at double size, far more than the 30 of the 400 x 30 frame.
// Strides such as 2412 and 112 add row padding.
INSTANTIATE_TEST_SUITE_P(
    Frames, CompositorMatchesReference,
    testing::Combine(testing::Values(Geometry{800, 480, 2400}, Geometry{803, 485, 2412},
                                     Geometry{822, 263, 2468}, Geometry{36, 485, 108},
                                     Geometry{400, 30, 1200}, Geometry{37, 61, 112},
                                     Geometry{13, 9, 40}),
                     testing::Values(MaskKind::kRandomHalf, MaskKind::kSparse, MaskKind::kEdges,
                                     MaskKind::kAllLit)),
    CaseName);

constexpr std::uint32_t kRed = 0xFF1400;   // (255, 20, 0)
constexpr std::uint32_t kBlue = 0x0032FF;  // (0, 50, 255)

class CompositorPixels : public testing::Test {
 protected:
  TestFrame background_{800, 480, 2400};
  TestFrame composed_{800, 480, 2400};
  MirrorMask mask_;
};

// One lit cell covers a 2 x 2 block from frame row 2r + 3: all of it in the solid look, its
// top-left pixel in the dotted look; the rest shows the background (black here).
TEST_F(CompositorPixels, FullPanelCellAtDoubleSize) {
  // The block of this cell is columns 200 and 201 on frame rows 83 and 84. The last two checks
  // look just above it, at row 82, and just right of it, at column 202.
  constexpr int c = 100, r = 40;
  mask_.cells[r][c] = 0xFF;
  struct Case {
    PixelLook look;
    std::uint32_t top_left, top_right, bottom_left, bottom_right;
  };
  for (const Case& test :
       {Case{PixelLook::kSolid, kRed, kRed, kRed, kRed}, Case{PixelLook::kDotted, kRed, 0, 0, 0}}) {
    ASSERT_TRUE(ComposeFullPanelFrame(mask_, background_.record, composed_.record, test.look));
    EXPECT_EQ(composed_.Pixel(2 * c, 2 * r + 3), test.top_left);
    EXPECT_EQ(composed_.Pixel(2 * c + 1, 2 * r + 3), test.top_right);
    EXPECT_EQ(composed_.Pixel(2 * c, 2 * r + 4), test.bottom_left);
    EXPECT_EQ(composed_.Pixel(2 * c + 1, 2 * r + 4), test.bottom_right);
    EXPECT_EQ(composed_.Pixel(2 * c, 2 * r + 2), 0u);
    EXPECT_EQ(composed_.Pixel(2 * c + 2, 2 * r + 3), 0u);
  }
}

TEST_F(CompositorPixels, FullPanelLeavesTheTopBarAlone) {
  composed_.FillRandom(3);
  const std::vector<std::uint8_t> before = composed_.pixels;
  std::memset(mask_.cells, 0xFF, sizeof(mask_.cells));
  ASSERT_TRUE(
      ComposeFullPanelFrame(mask_, background_.record, composed_.record, PixelLook::kSolid));
  // Rows 0 to 13 are the last 14 rows of the bottom-up memory.
  const std::size_t top_bar = 466 * 2400;
  // Frame row y begins at byte (479 - y) * 2400, so row 13 begins at 466 * 2400 and the top bar
  // runs from there to the end of the buffer.
  EXPECT_TRUE(
      std::equal(before.begin() + top_bar, before.end(), composed_.pixels.begin() + top_bar));
  EXPECT_EQ(composed_.Pixel(0, 14), kRed);  // mask row 5, lower half
  EXPECT_EQ(composed_.Pixel(0, 242), kRed);
  EXPECT_EQ(composed_.Pixel(0, 243), 0u);  // mask row 120 and on: unlit
}

// The cell (c, r) appears at pixel (c, r - 13): (5, 50) at (5, 37), and (399, 13) at the last
// column of the quarter on row 0. Mask row 12 would fall on row -1, so that cell must leave no
// trace.
TEST_F(CompositorPixels, StripCellAtItsOwnSizeInTheTopLeftQuarter) {
  struct Case {
    int c, r;
    bool shown;
  };
  for (const COLORREF colour : {kPanelMirrorColour, kBlueStripColour}) {
    const std::uint32_t expected = colour == kBlueStripColour ? kBlue : kRed;
    for (const Case& test :
         {Case{5, 50, true}, Case{399, 13, true}, Case{2, 119, true}, Case{7, 12, false}}) {
      mask_ = MirrorMask{};
      mask_.cells[test.r][test.c] = 0xFF;
      // The strip has to overwrite the whole frame, not just its quarter. Any byte left at 0x55
      // would be counted as lit and push the count past the two bytes of the single coloured
      // pixel.
      std::fill(composed_.pixels.begin(), composed_.pixels.end(), 0x55);
      ASSERT_TRUE(ComposeStripFrame(mask_, background_.record, composed_.record, colour));
      const auto lit = std::count_if(composed_.pixels.begin(), composed_.pixels.end(),
                                     [](std::uint8_t b) { return b != 0; });
      if (test.shown) {
        EXPECT_EQ(composed_.Pixel(test.c, test.r - 13), expected);
        EXPECT_EQ(lit, 2);  // both colours have one zero byte
      } else {
        EXPECT_EQ(lit, 0);
      }
    }
  }
}

// Both compositors must return false and write nothing when the two records do not describe a
// matching pair of 24-bit frames with pixels. Equal depths are not enough, as the case with 32
// bits on both sides shows.
TEST(CompositorFrames, UnusableFramesAreLeftUntouched) {
  struct Case {
    const char* name;
    void (*spoil)(BITMAP& background, BITMAP& composed);
  };
  const Case cases[] = {
      {"no background pixels", [](BITMAP& b, BITMAP&) { b.bmBits = nullptr; }},
      {"no composed pixels", [](BITMAP&, BITMAP& c) { c.bmBits = nullptr; }},
      {"depths differ", [](BITMAP& b, BITMAP&) { b.bmBitsPixel = 32; }},
      {"both 32-bit", [](BITMAP& b, BITMAP& c) { b.bmBitsPixel = c.bmBitsPixel = 32; }},
      {"widths differ", [](BITMAP& b, BITMAP&) { b.bmWidth = 799; }},
      {"heights differ", [](BITMAP&, BITMAP& c) { c.bmHeight = 479; }},
      {"never created", [](BITMAP& b, BITMAP& c) { b = c = BITMAP{}; }},
  };
  MirrorMask mask;
  std::memset(mask.cells, 0xFF, sizeof(mask.cells));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TestFrame background(800, 480, 2400), composed(800, 480, 2400);
    background.FillRandom(1);
    composed.FillRandom(2);
    const std::vector<std::uint8_t> before = composed.pixels;
    // The cases spoil copies of the records. The frames keep their own buffers, so the composed
    // pixels can still be compared after bmBits was set to null.
    BITMAP background_record = background.record, composed_record = composed.record;
    test.spoil(background_record, composed_record);
    EXPECT_FALSE(
        ComposeFullPanelFrame(mask, background_record, composed_record, PixelLook::kSolid));
    EXPECT_FALSE(ComposeStripFrame(mask, background_record, composed_record, kBlueStripColour));
    EXPECT_EQ(composed.pixels, before);
  }
}

}  // namespace
