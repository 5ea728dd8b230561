// Drawing that would write what it wrote before writes nothing: a repeated copy of an
// unchanged source into an unchanged place, the same text over its own unchanged result. Any
// write in between, through any path, makes the next drawing draw again.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/foreign_segv_handler.h"
#include "support/gdi_fixture.h"

namespace {

constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr int kWidth = 60;
constexpr int kHeight = 40;
// The copy under test: a part of the source to another place in the destination.
constexpr RECT kSourceArea{5, 4, 45, 34};
constexpr POINT kDestPlace{12, 3};

class RepeatedDrawingTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    source_ = MakeMemoryBitmap(kWidth, kHeight);
    dest_ = MakeMemoryBitmap(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) SetPixelOf(source_.bitmap, x, y, (x * 7 + y * 13) % 256);
    }
  }
  void TearDown() override {
    for (const MemoryBitmap& bitmap : {source_, dest_}) {
      DeleteDC(bitmap.dc);
      DeleteObject(bitmap.bitmap);
    }
    GdiFixture::TearDown();
  }

  static void CopyArea(HDC dest, HDC source) {
    ASSERT_TRUE(BitBlt(dest, kDestPlace.x, kDestPlace.y, kSourceArea.right - kSourceArea.left,
                       kSourceArea.bottom - kSourceArea.top, source, kSourceArea.left,
                       kSourceArea.top, SRCCOPY));
  }
  // Whether the destination's copied area shows the source's area pixel for pixel.
  static ::testing::AssertionResult ShowsSource(HBITMAP dest, HBITMAP source) {
    for (int y = kSourceArea.top; y < kSourceArea.bottom; ++y) {
      for (int x = kSourceArea.left; x < kSourceArea.right; ++x) {
        const int dest_x = x - kSourceArea.left + kDestPlace.x;
        const int dest_y = y - kSourceArea.top + kDestPlace.y;
        if (PixelOf(dest, dest_x, dest_y) != PixelOf(source, x, y)) {
          return ::testing::AssertionFailure()
                 << "destination (" << dest_x << ", " << dest_y << ") differs from the source";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  static void DrawText(HDC dc, const wchar_t* text, RECT rect, int mode = OPAQUE) {
    SetBkColor(dc, RGB(0, 0, 0));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, mode);
    DrawTextW(dc, text, -1, &rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
  // Changes a destination pixel behind the layer's back, to see whether drawing writes it.
  static void Tamper(HBITMAP bitmap, int x, int y, std::uint32_t rgb) {
    Surface& surface = SurfaceOf(bitmap);
    std::uint8_t* p = surface.Row(y) + x * (surface.bits_per_pixel / 8);
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
  }

  // A pixel of the stem of an "8" drawn in `rect`, fully covered: white after any drawing of
  // it; x is -1 when there is none.
  POINT StemOfEight(const RECT& rect) {
    Fill(dest_.bitmap, kRed);
    DrawText(dest_.dc, L"8", rect);
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        if (PixelOf(dest_.bitmap, x, y) == kWhite) return {x, y};
      }
    }
    return {-1, -1};
  }

  MemoryBitmap source_;
  MemoryBitmap dest_;
};

TEST_F(RepeatedDrawingTest, ARepeatedCopyOfAnUnchangedSourceWritesNothing) {
  CopyArea(dest_.dc, source_.dc);
  ASSERT_TRUE(ShowsSource(dest_.bitmap, source_.bitmap));
  const std::uint64_t generation = SurfaceOf(dest_.bitmap).history.generation();
  Tamper(dest_.bitmap, kDestPlace.x, kDestPlace.y, kWhite);
  CopyArea(dest_.dc, source_.dc);
  EXPECT_EQ(PixelOf(dest_.bitmap, kDestPlace.x, kDestPlace.y), kWhite);
  EXPECT_EQ(SurfaceOf(dest_.bitmap).history.generation(), generation);
}

TEST_F(RepeatedDrawingTest, AWriteThroughAnyPathMakesTheNextCopyCopyAgain) {
  const MemoryBitmap other = MakeMemoryBitmap(kWidth, kHeight);
  Fill(other.bitmap, kGreen);
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"a copy into the source",
       [&] { BitBlt(source_.dc, 20, 10, 5, 5, other.dc, 0, 0, SRCCOPY); }},
      {"text into the source",
       [&] {
         DrawText(source_.dc, L"8", {10, 5, 50, 35});
       }},
      {"a copy over part of the destination",
       [&] { BitBlt(dest_.dc, 30, 20, 4, 4, other.dc, 0, 0, SRCCOPY); }},
      {"text over the destination",
       [&] {
         DrawText(dest_.dc, L"8", {15, 5, 55, 35});
       }},
      {"another copy into the destination's area",
       [&] { BitBlt(dest_.dc, kDestPlace.x, kDestPlace.y, 10, 10, source_.dc, 0, 0, SRCCOPY); }},
      {"the same source copied elsewhere first",
       [&] { BitBlt(dest_.dc, 0, 0, 20, 20, source_.dc, 0, 0, SRCCOPY); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyArea(dest_.dc, source_.dc);
    c.write();
    CopyArea(dest_.dc, source_.dc);
    EXPECT_TRUE(ShowsSource(dest_.bitmap, source_.bitmap));
  }
  // More changes of the source than its history keeps: all of it counts as changed.
  CopyArea(dest_.dc, source_.dc);
  for (int i = 0; i < 20; ++i) SetPixelOf(source_.bitmap, 6 + i, 5 + i, kBlue + i);
  CopyArea(dest_.dc, source_.dc);
  EXPECT_TRUE(ShowsSource(dest_.bitmap, source_.bitmap));
  DeleteDC(other.dc);
  DeleteObject(other.bitmap);
}

TEST_F(RepeatedDrawingTest, ADibWrittenThroughItsPointerIsCopiedAgainEitherWay) {
  void* bits = nullptr;
  HBITMAP dib = MakeFrameDib(kWidth, kHeight, &bits);
  ASSERT_NE(bits, nullptr);
  HDC dib_dc = CreateCompatibleDC(nullptr);
  SelectObject(dib_dc, dib);
  BITMAP record{};
  ASSERT_EQ(GetObjectW(dib, sizeof(record), &record), static_cast<int>(sizeof(record)));
  // Image row y is memory row (height - 1 - y): the layout is bottom-up.
  const auto write = [&](int x, int y, std::uint32_t rgb) {
    auto* row = static_cast<std::uint8_t*>(bits) + (kHeight - 1 - y) * record.bmWidthBytes;
    std::memcpy(row + x * 3, &rgb, 3);
  };
  CopyArea(dest_.dc, dib_dc);
  ASSERT_TRUE(ShowsSource(dest_.bitmap, dib));
  write(kSourceArea.left, kSourceArea.top, kRed);
  write(kSourceArea.right - 1, kSourceArea.bottom - 1, kBlue);
  write(30, 20, kWhite);
  CopyArea(dest_.dc, dib_dc);
  EXPECT_TRUE(ShowsSource(dest_.bitmap, dib));
  // Unchanged again: nothing is written.
  Tamper(dest_.bitmap, kDestPlace.x + 1, kDestPlace.y, kGreen);
  CopyArea(dest_.dc, dib_dc);
  EXPECT_EQ(PixelOf(dest_.bitmap, kDestPlace.x + 1, kDestPlace.y), kGreen);
  // As a destination: what the app wrote there is copied over again.
  CopyArea(dib_dc, source_.dc);
  write(kDestPlace.x, kDestPlace.y, kRed);
  CopyArea(dib_dc, source_.dc);
  EXPECT_TRUE(ShowsSource(dib, source_.bitmap));
  DeleteDC(dib_dc);
  DeleteObject(dib);
}

// A whole frame written in one place after another, each in another part of its memory: every
// write shows after the next copy, and rows far from it are left as the destination has them
// (seen by a pixel changed behind the layer's back).
TEST_F(RepeatedDrawingTest, AFrameWrittenInOnePartAfterAnotherIsCopiedRightEachTime) {
  constexpr int kFrameWidth = 800;
  constexpr int kFrameHeight = 480;
  void* bits = nullptr;
  HBITMAP dib = MakeFrameDib(kFrameWidth, kFrameHeight, &bits);
  ASSERT_NE(bits, nullptr);
  HDC dib_dc = CreateCompatibleDC(nullptr);
  SelectObject(dib_dc, dib);
  BITMAP record{};
  ASSERT_EQ(GetObjectW(dib, sizeof(record), &record), static_cast<int>(sizeof(record)));
  const MemoryBitmap dest = MakeMemoryBitmap(kFrameWidth, kFrameHeight);
  const auto copy = [&] {
    ASSERT_TRUE(BitBlt(dest.dc, 0, 0, kFrameWidth, kFrameHeight, dib_dc, 0, 0, SRCCOPY));
  };
  copy();
  const std::uint32_t colours[] = {kRed, kGreen, kBlue, kWhite};
  int round = 0;
  for (const int y : {0, 130, 250, 479}) {
    SCOPED_TRACE(y);
    auto* row = static_cast<std::uint8_t*>(bits) + (kFrameHeight - 1 - y) * record.bmWidthBytes;
    const std::uint32_t colour = colours[round++];
    std::memcpy(row + 10 * 3, &colour, 3);
    const int far_y = (y + kFrameHeight / 2) % kFrameHeight;
    Tamper(dest.bitmap, 5, far_y, kGreen);
    copy();
    EXPECT_EQ(PixelOf(dest.bitmap, 10, y), colour);
    EXPECT_EQ(PixelOf(dest.bitmap, 5, far_y), kGreen);
    Tamper(dest.bitmap, 5, far_y, 0);
  }
  DeleteDC(dest.dc);
  DeleteObject(dest.bitmap);
  DeleteDC(dib_dc);
  DeleteObject(dib);
}

// Another SIGSEGV handler installed over the layer's (a crash reporter's, a library's): the
// layer no longer learns of writes from faults, so it compares, and every copy is right.
TEST_F(RepeatedDrawingTest, ADibWrittenUnderAnotherSegvHandlerIsCopiedRightEveryTime) {
  void* bits = nullptr;
  HBITMAP dib = MakeFrameDib(kWidth, kHeight, &bits);
  ASSERT_NE(bits, nullptr);
  HDC dib_dc = CreateCompatibleDC(nullptr);
  SelectObject(dib_dc, dib);
  BITMAP record{};
  ASSERT_EQ(GetObjectW(dib, sizeof(record), &record), static_cast<int>(sizeof(record)));
  const std::size_t bytes = static_cast<std::size_t>(record.bmWidthBytes) * kHeight;
  CopyArea(dest_.dc, dib_dc);
  std::memset(bits, 0x11, bytes);  // written since the copy: not read-only when the other comes
  {
    const ForeignSegvHandler foreign;
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE(round);
      CopyArea(dest_.dc, dib_dc);
      ASSERT_TRUE(ShowsSource(dest_.bitmap, dib));
      std::memset(bits, round * 40, bytes);
    }
    CopyArea(dest_.dc, dib_dc);
    EXPECT_TRUE(ShowsSource(dest_.bitmap, dib));
    EXPECT_EQ(foreign.faults(), 0) << "the layer's faults went to the other handler";
  }
  DeleteDC(dib_dc);
  DeleteObject(dib);
}

// More DIB sections alive at once than the layer watches for writes: those it cannot watch are
// compared instead, and every one is copied right after each write through its pointer.
TEST_F(RepeatedDrawingTest, EveryOneOfManyDibSectionsIsCopiedAgainAfterItsWrites) {
  constexpr int kSections = 100;
  struct Section {
    HBITMAP bitmap;
    HDC dc;
    std::uint8_t* bits;
  };
  std::vector<Section> sections;
  for (int i = 0; i < kSections; ++i) {
    void* bits = nullptr;
    const HBITMAP bitmap = MakeFrameDib(kWidth, kHeight, &bits);
    ASSERT_NE(bits, nullptr) << "section " << i;
    const HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    sections.push_back({bitmap, dc, static_cast<std::uint8_t*>(bits)});
  }
  BITMAP record{};
  ASSERT_EQ(GetObjectW(sections[0].bitmap, sizeof(record), &record),
            static_cast<int>(sizeof(record)));
  const std::size_t bytes = static_cast<std::size_t>(record.bmWidthBytes) * kHeight;
  // Each copied twice running, so that the second copy is the remembered one.
  for (int i = 0; i < kSections; ++i) {
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(::testing::Message() << "section " << i << ", round " << round);
      std::memset(sections[i].bits, (i * 3 + round * 50) % 256, bytes);
      CopyArea(dest_.dc, sections[i].dc);
      ASSERT_TRUE(ShowsSource(dest_.bitmap, sections[i].bitmap));
    }
  }
  for (const Section& section : sections) {
    DeleteDC(section.dc);
    DeleteObject(section.bitmap);
  }
}

TEST_F(RepeatedDrawingTest, TheSameTextIsDrawnAgainOnlyWhereRedrawingCouldChangePixels) {
  const RECT rect{10, 5, 50, 35};
  const POINT stem = StemOfEight(rect);
  ASSERT_GE(stem.x, 0) << "no fully covered pixel";
  struct Case {
    const char* what;
    int mode;
    std::function<void()> between;
    bool drawn_again;
  };
  const Case cases[] = {
      {"opaque, nothing changed", OPAQUE, [] {}, false},
      {"opaque, pixels under it changed", OPAQUE,
       [&] { BitBlt(dest_.dc, 0, 0, kWidth, kHeight, source_.dc, 0, 0, SRCCOPY); }, true},
      {"opaque, another text drawn between", OPAQUE, [&] { DrawText(dest_.dc, L"1", rect); }, true},
      // Without filled cells glyphs would blend over their own edges: always drawn.
      {"transparent", TRANSPARENT, [] {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fill(dest_.bitmap, kRed);
    DrawText(dest_.dc, L"8", rect, c.mode);
    c.between();
    Tamper(dest_.bitmap, stem.x, stem.y, kGreen);
    DrawText(dest_.dc, L"8", rect, c.mode);
    EXPECT_EQ(PixelOf(dest_.bitmap, stem.x, stem.y), c.drawn_again ? kWhite : kGreen);
  }
}

TEST_F(RepeatedDrawingTest, TextRepeatedWhileTheRestOfTheSurfaceChangesStaysSkipped) {
  const RECT rect{10, 5, 50, 35};
  const POINT stem = StemOfEight(rect);
  ASSERT_GE(stem.x, 0) << "no fully covered pixel";
  Tamper(dest_.bitmap, stem.x, stem.y, kGreen);
  // Many more changes beside the text than the surface's history keeps.
  for (int i = 0; i < 20; ++i) {
    SetPixelOf(dest_.bitmap, 55, i, kBlue + i);
    DrawText(dest_.dc, L"8", rect);
  }
  EXPECT_EQ(PixelOf(dest_.bitmap, stem.x, stem.y), kGreen);
}

}  // namespace
