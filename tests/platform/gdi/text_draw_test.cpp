// Fonts and DrawTextW: placement by the flags, opaque cells, antialiased glyphs, clipping.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/font_cache.h"
#include "platform/screen/png_image.h"
#include "support/gdi_fixture.h"

namespace {

// Draws text into a memory bitmap filled with red and judges the result from the pixels that are
// no longer red. Each Draw call makes a font, draws with it and releases it, and Changed then
// gives the bounding box of what was altered, which the tests compare with the rectangle they
// passed in. A test that draws more than once has to refill the bitmap with red first, since
// Changed cannot tell one drawing from the next. The two font tests look at the font objects
// instead of pixels, and the last test compares a whole picture with a stored PNG.
constexpr std::uint32_t kRed = 0xFF0000;

// A positive lfHeight asks for the height of the whole cell, not of the characters, so
// ArialFont(40, ...) must give a line box of exactly 40 pixels. A width of 0 leaves the width to
// the font's own proportions.
LOGFONTW ArialFont(int height, int width, int weight = 200) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWidth = width;
  font.lfWeight = weight;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = ANTIALIASED_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH;
  std::wcscpy(font.lfFaceName, L"Arial");
  return font;
}

// Starts inside out, so the first pixel taken in by min and max sets all four edges. The edges are
// inclusive, hence the + 1: a single pixel at x = 5 has left = right = 5 and width 1. The sizes
// mean nothing while the box is empty, so test empty() first.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < left; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

class TextTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    canvas_ = MakeMemoryBitmap(kWidth, kHeight);
    Fill(canvas_.bitmap, kRed);
  }

  // Draws with black cells and white text in the given font; returns DrawTextW's result.
  int Draw(const wchar_t* text, RECT rect, UINT flags, const LOGFONTW& log_font,
           int mode = OPAQUE) {
    HFONT font = CreateFontIndirectW(&log_font);
    EXPECT_NE(font, nullptr);
    // The previous font is kept so that it can be put back before DeleteObject: a font must not be
    // deleted while a context still has it selected.
    HGDIOBJ previous = SelectObject(canvas_.dc, font);
    SetBkColor(canvas_.dc, RGB(0, 0, 0));
    SetTextColor(canvas_.dc, RGB(255, 255, 255));
    SetBkMode(canvas_.dc, mode);
    // The length -1 means the text ends at its null. rect is this method's own copy, so the
    // caller's rectangle stays as it was for later comparisons.
    const int height = DrawTextW(canvas_.dc, text, -1, &rect, flags);
    SelectObject(canvas_.dc, previous);
    DeleteObject(font);
    return height;
  }

  // The pixels that are no longer red.
  Box Changed() const {
    Box box;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Text or cells painted in pure red would not be counted, so drawings measured with this
        // need other colours.
        if (PixelOf(canvas_.bitmap, x, y) == kRed) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
    return box;
  }

  static constexpr int kWidth = 360;
  static constexpr int kHeight = 140;
  MemoryBitmap canvas_;
};

TEST_F(TextTest, ArialResolvesToAMetricCompatibleRegularFace) {
  struct Case {
    int weight;
    const char* style;
  };
  // 200 is extra-light on the platform's scale; the face has none, so regular stands in.
  for (Case c : {Case{200, "Regular"}, Case{400, "Regular"}, Case{700, "Bold"}}) {
    // Height and width stay the same in the three cases, so only the weight can change which style
    // is picked.
    LOGFONTW log_font = ArialFont(26, 10, c.weight);
    HFONT font = CreateFontIndirectW(&log_font);
    ASSERT_NE(font, nullptr);
    const std::string family = FontFamilyName(font);
    EXPECT_TRUE(family == "Liberation Sans" || family == "Arial") << family;
    GdiSystem& gdi = *Sys().gdi;
    // The guard lasts until the end of the iteration, so FontFamilyName above and the next
    // CreateFontIndirectW run without this thread holding the mutex. FindObject and the font it
    // returns are used under it.
    std::lock_guard lock(gdi.mutex);
    EXPECT_STREQ(gdi.FindObject(font)->font->face->face->style_name, c.style) << c.weight;
  }
}

TEST_F(TextTest, FacesAreOpenedOncePerName) {
  LOGFONTW log_font = ArialFont(26, 10);
  HFONT first = CreateFontIndirectW(&log_font);
  log_font.lfHeight = 70;
  HFONT second = CreateFontIndirectW(&log_font);
  GdiSystem& gdi = *Sys().gdi;
  std::lock_guard lock(gdi.mutex);
  // Compares the identity of the two faces, not their contents. The heights 26 and 70 differ, so
  // the size has to be kept apart from the shared face.
  EXPECT_EQ(gdi.FindObject(first)->font->face, gdi.FindObject(second)->font->face);
}

// The two booleans say what the flags achieve, not what they ask for: DT_VCENTER without
// DT_SINGLELINE has centred_vertically false.
struct PlacementCase {
  const char* name;
  UINT flags;
  bool centred_horizontally;
  bool centred_vertically;
};

TEST_F(TextTest, FlagsPlaceTheTextCells) {
  const PlacementCase cases[] = {
      {"no flags", 0, false, false},
      {"centre", DT_CENTER, true, false},
      // Without a single line the vertical flag has no effect: the text starts at the top.
      {"centre and vertical centre", DT_CENTER | DT_VCENTER, true, false},
      {"single line, both centred", DT_CENTER | DT_VCENTER | DT_SINGLELINE, true, true},
  };
  const RECT rect{20, 10, 330, 120};
  for (const PlacementCase& c : cases) {
    // Without this, the box would also take in the cells of the case before.
    Fill(canvas_.bitmap, kRed);
    const int result = Draw(L"  pm 12:30  ", rect, c.flags, ArialFont(40, 14));
    const Box cells = Changed();
    ASSERT_FALSE(cells.empty()) << c.name;
    // The cells are one solid line box as high as the font's cell.
    EXPECT_EQ(cells.height(), 40) << c.name;
    if (c.centred_horizontally) {
      // Compares the gaps on the left and right. rect.right is exclusive, so the last column
      // inside is 329: cells from 91 to 258 leave 71 pixels on both sides. One pixel of difference
      // is allowed for an odd remainder.
      EXPECT_NEAR(cells.left - rect.left, rect.right - 1 - cells.right, 1) << c.name;
    } else {
      EXPECT_EQ(cells.left, rect.left) << c.name;
    }
    if (c.centred_vertically) {
      EXPECT_NEAR(cells.top - rect.top, rect.bottom - 1 - cells.bottom, 1) << c.name;
      // With vertical centring DrawTextW returns the distance from the top of the rectangle to the
      // bottom of the text. A 40-pixel line in these 110 pixels covers rows 45 to 84, giving 84 +
      // 1 - 10 = 75 instead of 40.
      EXPECT_EQ(result, cells.bottom + 1 - rect.top) << c.name;
    } else {
      EXPECT_EQ(cells.top, rect.top) << c.name;
      EXPECT_EQ(result, 40) << c.name;
    }
  }
}

TEST_F(TextTest, OpaqueCellsAreFilledAndGlyphsAntialiased) {
  Draw(L"  am 9:05  ", RECT{10, 10, 350, 130}, DT_CENTER, ArialFont(60, 20));
  const Box cells = Changed();
  ASSERT_FALSE(cells.empty());
  int white = 0;
  int partial = 0;
  for (int y = cells.top; y <= cells.bottom; ++y) {
    for (int x = cells.left; x <= cells.right; ++x) {
      const std::uint32_t pixel = PixelOf(canvas_.bitmap, x, y);
      // r has no mask, so it also relies on the top byte of the pixel being zero.
      const std::uint32_t r = pixel >> 16, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      // Black cell, white glyph, or grey between them: nothing of the red shows through.
      ASSERT_TRUE(r == g && g == b) << x << "," << y << " " << std::hex << pixel;
      // The comparison adds 1 or 0. White pixels prove that glyph interiors are fully covered, and
      // grey ones that the edges are smoothed.
      white += r == 255;
      partial += r > 0 && r < 255;
    }
  }
  EXPECT_GT(white, 100);
  EXPECT_GT(partial, 20);
  // The leading and trailing spaces are cells too: black columns at both ends.
  for (int y = cells.top; y <= cells.bottom; ++y) {
    // Two columns in from the edge still lies within the two spaces at each end of the text, so no
    // glyph should reach it.
    EXPECT_EQ(PixelOf(canvas_.bitmap, cells.left + 2, y), 0u);
    EXPECT_EQ(PixelOf(canvas_.bitmap, cells.right - 2, y), 0u);
  }
}

TEST_F(TextTest, TransparentModeLeavesTheBackground) {
  Draw(L"Jan.5", RECT{10, 10, 350, 130}, 0, ArialFont(40, 0), TRANSPARENT);
  ASSERT_FALSE(Changed().empty());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // White blended over red keeps full red.
      ASSERT_EQ(PixelOf(canvas_.bitmap, x, y) >> 16, 0xFFu) << x << "," << y;
    }
  }
}

TEST_F(TextTest, DrawingIsClippedToTheRectangle) {
  const RECT rect{50, 20, 90, 45};
  // The text is wider than the rectangle's 40 pixels and its 40-pixel line is taller than the 25
  // available. The opaque cells should therefore reach all four edges, and one pixel drawn outside
  // would push the box past them.
  Draw(L"  Jan.5 Mon am12:07  ", rect, DT_CENTER, ArialFont(40, 14));
  const Box changed = Changed();
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.left, rect.left);
  EXPECT_EQ(changed.right, rect.right - 1);
  EXPECT_EQ(changed.top, rect.top);
  EXPECT_EQ(changed.bottom, rect.bottom - 1);
}

TEST_F(TextTest, WidthSetsTheAverageCharacterWidth) {
  // Twelve digits, each 1139/2048 em wide in Arial's metrics, whose average character is
  // 904/2048 em: at an average of 10 pixels a digit is 12.6 pixels wide.
  const wchar_t* text = L"012345678901";
  Draw(text, RECT{0, 0, kWidth, kHeight}, 0, ArialFont(26, 10));
  const int narrow = Changed().width();
  // The wider text would hide the narrow one, but the box has to come from the second drawing
  // alone.
  Fill(canvas_.bitmap, kRed);
  Draw(text, RECT{0, 0, kWidth, kHeight}, 0, ArialFont(26, 15));
  const int wide = Changed().width();
  EXPECT_NEAR(static_cast<double>(wide) / narrow, 1.5, 0.05) << wide << " " << narrow;
  // 12 * 10 * 1139 / 904 is about 151 pixels. The wide text comes to about 227, which still fits
  // into the 360 of the bitmap, so clipping does not distort the ratio above.
  EXPECT_NEAR(narrow, 12 * 10 * 1139 / 904.0, 2);
}

TEST_F(TextTest, ContextWithoutAFontDrawsInTheDefaultOne) {
  RECT rect{0, 0, 200, 50};
  // Black cells are enough to change the red pixels, so the check holds whatever text colour the
  // context starts with.
  SetBkColor(canvas_.dc, RGB(0, 0, 0));
  EXPECT_GT(DrawTextW(canvas_.dc, L"Tools", 5, &rect, 0), 0);
  EXPECT_FALSE(Changed().empty());
}

TEST_F(TextTest, BigClockMatchesItsReference) {
  // The standby clock as the panel draws it: dark red on black, centred, from the top.
  Fill(canvas_.bitmap, 0x000000);
  HFONT font = nullptr;
  {
    // log_font is gone before the font is used, so the drawing below works only if
    // CreateFontIndirectW took what it needs from it.
    LOGFONTW log_font = ArialFont(70, 24);
    font = CreateFontIndirectW(&log_font);
  }
  SelectObject(canvas_.dc, font);
  SetBkColor(canvas_.dc, RGB(0, 0, 0));
  SetTextColor(canvas_.dc, RGB(176, 48, 48));
  RECT rect{15, 3, 315, 109};
  DrawTextW(canvas_.dc, L"  am 12:07  ", -1, &rect, DT_CENTER | DT_VCENTER);

  std::vector<std::uint32_t> actual(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) actual[y * kWidth + x] = PixelOf(canvas_.bitmap, x, y);
  }
  const std::filesystem::path reference =
      std::filesystem::path(PANEL_TEST_DATA_DIR) / "text_big_clock.png";
  // With no reference present, the current picture becomes the reference and the test is skipped,
  // not passed. Deleting the PNG therefore makes the next run record a new one, which should be
  // looked at before it is kept.
  if (!std::filesystem::exists(reference)) {
    ASSERT_TRUE(WritePng(reference, kWidth, kHeight, actual.data()));
    GTEST_SKIP() << "reference written: " << reference;
  }
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> expected;
  ASSERT_TRUE(ReadPng(reference, &width, &height, &expected));
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  // The largest difference allowed in one channel: 176 against 160 passes, 176 against 150 counts
  // as differing. No pixel may go beyond it.
  constexpr int kTolerance = 24;
  int differing = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int a = (actual[i] >> shift) & 0xFF;
      const int e = (expected[i] >> shift) & 0xFF;
      if (std::abs(a - e) > kTolerance) {
        ++differing;
        // A pixel counts once, even when several of its channels are off.
        break;
      }
    }
  }
  if (differing > 0) {
    std::filesystem::path actual_path = reference;
    // Stored beside the reference, so that the two pictures can be compared by eye.
    actual_path.replace_filename("text_big_clock_actual.png");
    WritePng(actual_path, kWidth, kHeight, actual.data());
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
