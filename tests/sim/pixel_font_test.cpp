/*
 * Checks the pixel font and the one-bit display it is drawn on against values worked out by hand.
 * The font tests go from glyph rows to single pixels to text widths; the display tests go from one
 * bit to clipping to scaled text, which is compared pixel by pixel with the font. Each display
 * test builds its own display, so no state passes between them.
 */
#include "sim/pixel_font.h"

#include <gtest/gtest.h>

#include <string_view>

#include "sim/mono_display.h"

namespace sim {
namespace {

// Space is left out because its glyph is blank; '?' is in although it also stands in for
// characters without a glyph.
constexpr std::string_view kCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ.,:-+/<>!?'&*";

TEST(PixelFontTest, EveryCharacterHasItsOwnNonBlankGlyph) {
  for (std::size_t i = 0; i < kCharacters.size(); ++i) {
    const char c = kCharacters[i];
    SCOPED_TRACE(std::string(1, c));
    EXPECT_TRUE(HasGlyph(c));
    const GlyphRows& rows = Glyph(c);
    bool lit = false;
    for (std::uint8_t row : rows) {
      EXPECT_EQ(row & ~0x1F, 0) << "pixel outside the 5 columns";
      lit = lit || row != 0;
    }
    EXPECT_TRUE(lit);
    // Looking back at the earlier characters covers each pair once. A listed character that fell
    // back to '?' would fail here as equal to it.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(rows, Glyph(kCharacters[j])) << kCharacters[j];
  }
}

TEST(PixelFontTest, LowerCaseFoldsAndUnknownShowsAsQuestionMark) {
  EXPECT_EQ(Glyph('m'), Glyph('M'));
  EXPECT_FALSE(HasGlyph('~'));
  EXPECT_EQ(Glyph('~'), Glyph('?'));
  EXPECT_EQ(Glyph(' '), GlyphRows{});
}

TEST(PixelFontTest, GlyphPixelReadsLeftmostColumnFromBitFour) {
  // '1' is 0x04, 0x0C, ...: top row has only the middle column, second row two columns.
  EXPECT_TRUE(GlyphPixel('1', 2, 0));
  EXPECT_FALSE(GlyphPixel('1', 1, 0));
  EXPECT_TRUE(GlyphPixel('1', 1, 1));
  EXPECT_TRUE(GlyphPixel('L', 0, 6));
  EXPECT_TRUE(GlyphPixel('L', 4, 6));
  EXPECT_FALSE(GlyphPixel('L', 5, 6));
  EXPECT_FALSE(GlyphPixel('L', 0, 7));
}

TEST(PixelFontTest, TextWidthLeavesNoTrailingGap) {
  EXPECT_EQ(TextWidth("", 1), 0);
  EXPECT_EQ(TextWidth("A", 1), 5);
  // Four characters advance 6 pixels each and the last gap is dropped: 4 * 6 - 1 = 23, and 23 * 3
  // = 69 at scale 3.
  EXPECT_EQ(TextWidth("95.5", 1), 23);
  EXPECT_EQ(TextWidth("95.5", 3), 69);
}

TEST(MonoDisplayTest, PixelIsBitOfPageByte) {
  MonoDisplay display;
  display.SetPixel(170, 13, true);  // page 1, right half, byte 10, bit 5
  EXPECT_EQ(display.PageRow(1, 1)[10], 0x20);
  EXPECT_EQ(display.bytes()[1 * 320 + 170], 0x20);
  EXPECT_TRUE(display.Pixel(170, 13));
  display.SetPixel(170, 13, false);
  EXPECT_EQ(display.PageRow(1, 1)[10], 0x00);
}

TEST(MonoDisplayTest, DrawingStaysInsideTheClip) {
  MonoDisplay display;
  display.SetClip(10, 20, 19, 29);
  display.FillRect(0, 0, 320, 120, true);
  int lit = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 320; ++x) lit += display.Pixel(x, y);
  }
  // Both clip edges are inclusive: columns 10 to 19 and rows 20 to 29 give 10 * 10 pixels.
  EXPECT_EQ(lit, 100);
  EXPECT_TRUE(display.Pixel(10, 20));
  EXPECT_TRUE(display.Pixel(19, 29));
  EXPECT_FALSE(display.Pixel(20, 29));
  display.SetPixel(-1, -1, true);  // off the display: ignored
  // Clear has to lift the clip as well, or the next fill could not reach the corners.
  display.Clear();
  display.FillRect(0, 0, 320, 120, true);
  EXPECT_TRUE(display.Pixel(0, 0));
  EXPECT_TRUE(display.Pixel(319, 119));
}

TEST(MonoDisplayTest, ScaledTextDrawsEachFontPixelAsABlock) {
  MonoDisplay display;
  const int end = display.DrawText(4, 8, "L1", 2);
  EXPECT_EQ(end, 4 + 2 * kGlyphAdvance * 2);
  for (int gy = 0; gy < kGlyphHeight; ++gy) {
    for (int gx = 0; gx < kGlyphWidth; ++gx) {
      for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(display.Pixel(4 + gx * 2 + d % 2, 8 + gy * 2 + d / 2), GlyphPixel('L', gx, gy));
        EXPECT_EQ(display.Pixel(16 + gx * 2 + d % 2, 8 + gy * 2 + d / 2), GlyphPixel('1', gx, gy));
      }
    }
  }
  // Drawing unlit text on a lit block cuts the glyph out of it.
  display.Clear();
  display.FillRect(0, 0, 10, 10, true);
  display.DrawText(1, 1, "L", 1, false);
  EXPECT_FALSE(display.Pixel(1, 1));
  EXPECT_TRUE(display.Pixel(2, 1));
}

}  // namespace
}  // namespace sim
