/*
 * Checks the status text in two stages: the characters from FormatStatusText, then the pixels from
 * DrawStatusText. A drawing test calls Start first, which sets up the platform, canvas, status box
 * and App. Each Draw clears the canvas, draws, and copies the result into pixels_, where the area
 * and count helpers inspect it. Results are judged by colours and bounding areas, not by glyph
 * shapes.
 */
#include "panel/status_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/app.h"
#include "platform/host.h"

namespace {

// The arguments follow SYSTEMTIME's own order, with the weekday (0 is Sunday) before the day. The
// weekday is passed in rather than worked out from the date, so the two need not agree.
SYSTEMTIME Time(WORD month, WORD day_of_week, WORD day, WORD hour, WORD minute) {
  return SYSTEMTIME{2026, month, day_of_week, day, hour, minute, 0, 0};
}

// The returned string copies the text up to its terminator before the local buffer goes away.
std::wstring Format(const SYSTEMTIME& time, int form) {
  wchar_t text[kStatusTextChars];
  FormatStatusText(time, form, text);
  return text;
}

// Hours 0 and 12 both show as 12, with am and pm telling them apart, and 13 becomes 1. A one-digit
// hour is padded with a space and minutes with a zero, so 13:05 reads "pm 1:05" in the date line.
// Month 0 has no name and shows as "---".
TEST(StatusTextFormat, DateLineAndBigClockAtEachKindOfHour) {
  const struct {
    SYSTEMTIME time;
    const wchar_t* date_line;
    const wchar_t* big_clock;
  } cases[] = {
      {Time(1, 1, 5, 0, 7), L"  Jan.5 Mon am12:07  ", L"  am 12:07  "},
      {Time(1, 1, 5, 9, 5), L"  Jan.5 Mon am 9:05  ", L"  am  9:05  "},
      {Time(1, 1, 5, 11, 59), L"  Jan.5 Mon am11:59  ", L"  am 11:59  "},
      {Time(1, 1, 5, 12, 30), L"  Jan.5 Mon pm12:30  ", L"  pm 12:30  "},
      {Time(1, 1, 5, 13, 5), L"  Jan.5 Mon pm 1:05  ", L"  pm  1:05  "},
      {Time(12, 4, 31, 23, 0), L"  Dec.31 Thu pm11:00  ", L"  pm 11:00  "},
      {Time(6, 0, 14, 18, 45), L"  Jun.14 Sun pm 6:45  ", L"  pm  6:45  "},
      {Time(0, 6, 5, 0, 7), L"  ---.5 Sat am12:07  ", L"  am 12:07  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time.wHour << ":" << c.time.wMinute);
    EXPECT_EQ(Format(c.time, 1), c.date_line);
    EXPECT_EQ(Format(c.time, 0), c.big_clock);
  }
}

TEST(StatusTextFormat, AnyFormOtherThanOneIsTheBigClock) {
  for (int form : {0, 2, -1}) EXPECT_EQ(Format(Time(3, 2, 7, 14, 9), form), L"  pm  2:09  ");
}

// Pixels of the test's own: a 24-bit DIB section in a memory context.
class Dib {
 public:
  Dib(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height makes the section bottom-up, which is why Pixel counts rows from the end.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // GDI owns the pixel memory: `bits` stays valid only until the bitmap is deleted.
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint8_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    kept_ = SelectObject(dc_, bitmap_);
  }
  // The context's first bitmap is put back before deletion, because a bitmap still selected into a
  // context cannot be deleted.
  ~Dib() {
    SelectObject(dc_, kept_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  // The pixel methods use bits_ unchecked, so this must hold before any of them is called.
  bool ok() const { return bits_ != nullptr && dc_ != nullptr && kept_ != nullptr; }
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }

  void Set(int x, int y, COLORREF colour) {
    std::uint8_t* p = Pixel(x, y);
    p[0] = GetBValue(colour);
    p[1] = GetGValue(colour);
    p[2] = GetRValue(colour);
  }
  COLORREF At(int x, int y) const {
    // The cast lets the const reader share Pixel's address arithmetic; nothing is written through
    // it.
    const std::uint8_t* p = const_cast<Dib*>(this)->Pixel(x, y);
    return RGB(p[2], p[1], p[0]);
  }
  void Fill(COLORREF colour) {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) Set(x, y, colour);
    }
  }

 private:
  std::uint8_t* Pixel(int x, int y) {
    // DIB rows are padded to a multiple of 4 bytes: a width of 330 needs 990 bytes and takes 992.
    const int stride = (width_ * 3 + 3) & ~3;
    return bits_ + static_cast<std::ptrdiff_t>(height_ - 1 - y) * stride + x * 3;
  }

  int width_, height_;
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ kept_ = nullptr;
  std::uint8_t* bits_ = nullptr;
};

constexpr COLORREF kBackground = RGB(0, 60, 120);
constexpr COLORREF kBoxFrame = RGB(0, 200, 0);     // the status box's outer 5 pixels
constexpr COLORREF kBoxInterior = RGB(0, 0, 200);  // the rest of it
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);

std::string Rgb(COLORREF c) {
  return "RGB(" + std::to_string(GetRValue(c)) + ", " + std::to_string(GetGValue(c)) + ", " +
         std::to_string(GetBValue(c)) + ")";
}

struct Area {
  int left, top, right, bottom;  // inclusive
  friend bool operator==(const Area&, const Area&) = default;
  // GoogleTest finds this by name and uses it to print an Area when a comparison fails.
  friend void PrintTo(const Area& a, std::ostream* out) {
    *out << "x " << a.left << " to " << a.right << ", y " << a.top << " to " << a.bottom;
  }
};

// Draws status text the way the frame-ready handler does: into an 800 x 480 screen-compatible
// bitmap in a memory context, over a known background, with a status box of the test's own.
// Every colour the test puts down has red 0, so red marks what the text drew.
class StatusLineDrawingTest : public ::testing::Test {
 protected:
  // Not SetUp, because each test picks its own clock time. The platform must exist before the
  // first GDI call below.
  void Start(SYSTEMTIME local_time) {
    host::Options options;
    options.virtual_clock = true;
    options.virtual_local_time = local_time;
    options.instance_namespace = "test-" + std::to_string(getpid());
    platform_.emplace(options);

    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    // Made from the screen's context, because a new memory context holds a monochrome bitmap and
    // would yield another monochrome one.
    bitmap_ = CreateCompatibleBitmap(screen, host::kScreenWidth, host::kScreenHeight);
    ReleaseDC(nullptr, screen);
    kept_bitmap_ = SelectObject(dc_, bitmap_);
    pixels_.emplace(host::kScreenWidth, host::kScreenHeight);
    // Larger than either part the tests expect to be copied (300 x 106 from the corner, or 317 x
    // 55 from (5, 5)), so a copy that is too large would still bring box colours and be noticed.
    box_.emplace(330, 110);
    ASSERT_TRUE(dc_ && bitmap_ && kept_bitmap_ && pixels_->ok() && box_->ok());
    for (int y = 0; y < box_->height(); ++y) {
      for (int x = 0; x < box_->width(); ++x) {
        // The frame runs only along the left and top edges. Its width in the result therefore
        // shows from which source point the copy began.
        box_->Set(x, y, x < 5 || y < 5 ? kBoxFrame : kBoxInterior);
      }
    }
    app_ = std::make_unique<App>();
    const auto& order = SkinSet::kLoadOrder;
    // dcs is indexed by position in kLoadOrder, so the slot for 217 has to be looked up.
    app_->skin.dcs[std::find(order.begin(), order.end(), 217) - order.begin()] = box_->dc();
    ClearCanvas();
  }

  // Also runs when Start failed halfway, hence the check on dc_. The platform goes last, since
  // everything released before it was created on it.
  void TearDown() override {
    if (dc_) {
      SelectObject(dc_, kept_bitmap_);
      DeleteObject(bitmap_);
      DeleteDC(dc_);
    }
    box_.reset();
    pixels_.reset();
    app_.reset();
    platform_.reset();
  }

  void ClearCanvas() {
    pixels_->Fill(kBackground);
    BitBlt(dc_, 0, 0, host::kScreenWidth, host::kScreenHeight, pixels_->dc(), 0, 0, SRCCOPY);
  }

  // Draws on a fresh background and reads the result back.
  void Draw(int form) {
    ClearCanvas();
    DrawStatusText(*app_, dc_, form);
    // GDI draws into bitmap_, and the checks read pixels_, so nothing drawn is visible to them
    // before this copy.
    BitBlt(pixels_->dc(), 0, 0, host::kScreenWidth, host::kScreenHeight, dc_, 0, 0, SRCCOPY);
  }

  COLORREF At(int x, int y) const { return pixels_->At(x, y); }

  // The smallest area holding every pixel for which `wanted(colour)` holds.
  template <typename Wanted>
  std::optional<Area> Bounds(Wanted wanted) const {
    // Stays empty when no pixel matches, so a caller must test the result before using its edges.
    std::optional<Area> area;
    for (int y = 0; y < host::kScreenHeight; ++y) {
      for (int x = 0; x < host::kScreenWidth; ++x) {
        if (!wanted(At(x, y))) continue;
        // The first match starts the area as a single pixel, and later ones only widen it. Both
        // ends are inclusive.
        if (!area) area = Area{x, y, x, y};
        area->left = std::min(area->left, x);
        area->top = std::min(area->top, y);
        area->right = std::max(area->right, x);
        area->bottom = std::max(area->bottom, y);
      }
    }
    return area;
  }
  // Where the text drew: its colour (red above 0) or its black cells.
  std::optional<Area> TextArea() const {
    // The background and both box colours have red 0 but some green or blue, so neither test takes
    // them for text.
    return Bounds([](COLORREF c) { return GetRValue(c) > 0 || c == RGB(0, 0, 0); });
  }
  std::optional<Area> BoxArea() const {
    return Bounds([](COLORREF c) { return c == kBoxFrame || c == kBoxInterior; });
  }

  // How many pixels hold exactly `colour`; the brightest red channel seen.
  int Count(COLORREF colour) const {
    int count = 0;
    for (int y = 0; y < host::kScreenHeight; ++y) {
      for (int x = 0; x < host::kScreenWidth; ++x) count += At(x, y) == colour;
    }
    return count;
  }
  int MaxRed() const {
    int red = 0;
    for (int y = 0; y < host::kScreenHeight; ++y) {
      for (int x = 0; x < host::kScreenWidth; ++x) red = std::max<int>(red, GetRValue(At(x, y)));
    }
    return red;
  }

  // Every pixel of `area` is `expected(x, y)`; reports the first that is not.
  template <typename Expected>
  void ExpectArea(Area area, Expected expected) const {
    for (int y = area.top; y <= area.bottom; ++y) {
      for (int x = area.left; x <= area.right; ++x) {
        if (At(x, y) != expected(x, y)) {
          // Stops at the first wrong pixel, so a misplaced area gives one message instead of
          // thousands.
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Rgb(At(x, y)) << ", expected "
                        << Rgb(expected(x, y));
          return;
        }
      }
    }
  }
  void ExpectArea(Area area, COLORREF colour) const {
    ExpectArea(area, [colour](int, int) { return colour; });
  }

  std::optional<host::Platform> platform_;
  std::unique_ptr<App> app_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ kept_bitmap_ = nullptr;
  std::optional<Dib> pixels_;
  std::optional<Dib> box_;
};

// White marks the first date line drawn in a minute that has not been seen yet. Repeats within
// that minute are grey, up to and including second 59.
TEST_F(StatusLineDrawingTest, DateLineIsWhiteOncePerNewMinuteThenGrey) {
  Start(Time(1, 1, 5, 10, 7));

  Draw(1);
  EXPECT_GT(Count(kWhite), 0);

  Draw(1);
  EXPECT_EQ(Count(kWhite), 0);
  EXPECT_GT(Count(kGrey), 0);
  // Grey is also the upper limit, so no brighter pixel is left anywhere in the text.
  EXPECT_EQ(MaxRed(), 128);

  host::AdvanceClock(59'000);  // 10:07:59
  Draw(1);
  EXPECT_EQ(Count(kWhite), 0);
  host::AdvanceClock(1'000);  // 10:08:00
  Draw(1);
  EXPECT_GT(Count(kWhite), 0);
  Draw(1);
  EXPECT_EQ(Count(kWhite), 0);

  // A big clock that saw the new minute first leaves the date line grey.
  host::AdvanceClock(60'000);
  Draw(0);
  Draw(1);
  EXPECT_EQ(Count(kWhite), 0);
  EXPECT_GT(Count(kGrey), 0);
}

// With a fresh App, minute 0 behaves as if it had already been seen, so even the first drawing at
// 10:00 is grey.
TEST_F(StatusLineDrawingTest, FirstDateLineInMinuteZeroIsGrey) {
  Start(Time(1, 1, 5, 10, 0));
  Draw(1);
  EXPECT_EQ(Count(kWhite), 0);
  EXPECT_GT(Count(kGrey), 0);
}

TEST_F(StatusLineDrawingTest, DateLineStaysInItsRectangleAndCopiesNoBox) {
  Start(Time(1, 1, 5, 0, 7));
  Draw(1);
  const std::optional<Area> text = TextArea();
  ASSERT_TRUE(text.has_value());
  EXPECT_GE(text->left, 240);
  EXPECT_LE(text->right, 558);
  EXPECT_GE(text->top, 447);
  EXPECT_LE(text->bottom, 477);
  // The middle of the permitted columns: (240 + 558) / 2 = 399.
  EXPECT_NEAR((text->left + text->right) / 2.0, 399, 2);
  EXPECT_EQ(Count(kBoxFrame) + Count(kBoxInterior), 0);
}

TEST_F(StatusLineDrawingTest, PanelBigClockSitsInTheStatusBoxCentredOnX400) {
  Start(Time(1, 1, 5, 12, 30));
  app_->panel.display_mode = kFullPanelMode;
  Draw(0);

  // The box's left 300 x 106 pixels cover x 235 to 534 and y 170 to 275; these bands lie
  // outside the text rectangle, so only the box shows there.
  const auto box = [](int x, int y) { return x < 240 || y < 175 ? kBoxFrame : kBoxInterior; };
  // In the copied box the 5-pixel frame ends at x 239 and y 174, which is where the lambda above
  // switches colour.
  ExpectArea({235, 170, 534, 172}, box);
  ExpectArea({235, 170, 249, 275}, box);
  ExpectArea({250, 260, 534, 275}, box);
  // This and the next three bands surround the box and catch a copy that is too large or shifted.
  ExpectArea({230, 165, 570, 169}, kBackground);
  ExpectArea({230, 276, 570, 280}, kBackground);
  ExpectArea({230, 170, 234, 275}, kBackground);
  ExpectArea({535, 170, 570, 172}, kBackground);
  EXPECT_EQ(BoxArea(), (Area{235, 170, 534, 275}));

  const std::optional<Area> text = TextArea();
  ASSERT_TRUE(text.has_value());
  // The middle of the 800-pixel screen, not of the box, whose own middle is (235 + 534) / 2 =
  // 384.5.
  EXPECT_NEAR((text->left + text->right) / 2.0, 399.5, 2);
  EXPECT_EQ(text->top, 173);  // not centred vertically
  EXPECT_GT(Count(RGB(176, 48, 48)), 0);
  // The text colour's red is 176, so nothing brighter was drawn.
  EXPECT_EQ(MaxRed(), 176);
}

TEST_F(StatusLineDrawingTest, StripBigClockFillsTheStripWithTheBoxInterior) {
  Start(Time(1, 1, 5, 13, 5));
  app_->panel.display_mode = kStripMode;
  Draw(0);

  // The box's interior, 317 x 55 from (5, 5), goes to (3, 3): x 3 to 319, y 3 to 57.
  ExpectArea({3, 3, 319, 9}, kBoxInterior);
  ExpectArea({3, 3, 49, 57}, kBoxInterior);
  ExpectArea({0, 0, 340, 2}, kBackground);
  ExpectArea({0, 0, 2, 70}, kBackground);
  ExpectArea({320, 3, 340, 9}, kBackground);
  ExpectArea({0, 58, 49, 70}, kBackground);
  // Copying from (5, 5) skips the frame completely, so a single frame pixel would mean a wrong
  // source point.
  EXPECT_EQ(Count(kBoxFrame), 0);
  EXPECT_EQ(BoxArea(), (Area{3, 3, 319, 57}));

  const std::optional<Area> text = TextArea();
  ASSERT_TRUE(text.has_value());
  // The text sits right of the strip's middle, which is (3 + 319) / 2 = 161.
  EXPECT_NEAR((text->left + text->right) / 2.0, 184.5, 2);
  // This leaves rows 3 to 9 free of text, which is why the first band above can expect plain box
  // colour.
  EXPECT_EQ(text->top, 10);
  EXPECT_GT(Count(RGB(255, 32, 0)), 0);
}

TEST_F(StatusLineDrawingTest, TheContextGetsItsOwnFontBack) {
  Start(Time(1, 1, 5, 9, 5));
  LOGFONTW record{};
  record.lfHeight = 12;
  HFONT own = CreateFontIndirectW(&record);
  ASSERT_NE(own, nullptr);
  SelectObject(dc_, own);
  for (int form : {1, 0}) {
    DrawStatusText(*app_, dc_, form);
    // SelectObject returns the font it replaces, so getting `own` back proves that drawing
    // restored it. Selecting it again also leaves the context ready for the second form.
    EXPECT_EQ(SelectObject(dc_, own), own) << "form " << form;
  }
  DeleteObject(own);
}

}  // namespace
