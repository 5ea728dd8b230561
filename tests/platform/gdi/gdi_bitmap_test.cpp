// Bitmaps, DIB sections and the objects selected into contexts.

#include <cstring>

#include "support/gdi_fixture.h"

namespace {

using GdiBitmapTest = GdiFixture;

TEST_F(GdiBitmapTest, FrameSectionRecordDescribesBottomUpRowsOfTwentyFourBits) {
  void* bits = nullptr;
  HBITMAP frame = MakeFrameDib(800, 480, &bits);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(bits, nullptr);

  BITMAP record;
  std::memset(&record, 0xAB, sizeof(record));
  EXPECT_EQ(GetObjectW(frame, sizeof(BITMAP), &record), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(record.bmType, 0);
  EXPECT_EQ(record.bmWidth, 800);
  EXPECT_EQ(record.bmHeight, 480);
  EXPECT_EQ(record.bmWidthBytes, 2400);
  EXPECT_EQ(record.bmPlanes, 1);
  EXPECT_EQ(record.bmBitsPixel, 24);
  EXPECT_EQ(record.bmBits, bits);

  // Pixel (x, y) lies at (479 - y) * 2400 + 3x, blue first.
  auto* bytes = static_cast<std::uint8_t*>(record.bmBits);
  for (auto [x, y] : {std::pair{0, 0}, {799, 0}, {0, 479}, {123, 45}, {799, 479}}) {
    std::uint8_t* pixel = bytes + (479 - y) * 2400 + 3 * x;
    pixel[0] = 0x11;  // blue
    pixel[1] = 0x22;  // green
    pixel[2] = 0x33;  // red
    EXPECT_EQ(PixelOf(frame, x, y), 0x332211u) << x << "," << y;
  }
  // Fresh sections are black.
  EXPECT_EQ(PixelOf(frame, 1, 1), 0u);
}

TEST_F(GdiBitmapTest, RowsArePaddedToFourBytes) {
  HBITMAP odd = MakeFrameDib(5, 3);
  BITMAP record{};
  ASSERT_EQ(GetObjectW(odd, sizeof(BITMAP), &record), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(record.bmWidthBytes, 16);  // 15 bytes of pixels, rounded up

  HDC screen = GetDC(nullptr);
  HBITMAP compatible = CreateCompatibleBitmap(screen, 5, 3);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(GetObjectW(compatible, sizeof(BITMAP), &record), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(record.bmWidth, 5);
  EXPECT_EQ(record.bmHeight, 3);
  EXPECT_EQ(record.bmWidthBytes, 20);
  EXPECT_EQ(record.bmBitsPixel, 32);
  EXPECT_EQ(record.bmBits, nullptr);  // not a section: no pixel pointer
}

TEST_F(GdiBitmapTest, GetObjectRefusesShortBuffersAndUnknownHandles) {
  HBITMAP frame = MakeFrameDib(4, 4);
  BITMAP record{};
  EXPECT_EQ(GetObjectW(frame, sizeof(BITMAP) - 1, &record), 0);
  EXPECT_EQ(GetObjectW(frame, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(GetObjectW(reinterpret_cast<HGDIOBJ>(0x1234), sizeof(BITMAP), &record), 0);
  ASSERT_TRUE(DeleteObject(frame));
  EXPECT_EQ(GetObjectW(frame, sizeof(BITMAP), &record), 0);
}

TEST_F(GdiBitmapTest, SectionCreationChecksTheHeader) {
  struct Case {
    const char* name;
    void (*change)(BITMAPINFOHEADER&);
    bool created;
  };
  const Case cases[] = {
      {"frame header", [](BITMAPINFOHEADER&) {}, true},
      {"top-down", [](BITMAPINFOHEADER& h) { h.biHeight = -4; }, true},
      {"32 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 32; }, true},
      {"8 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 8; }, false},
      {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }, false},
      {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }, false},
      {"zero height", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }, false},
      {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }, false},
  };
  for (const Case& c : cases) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    c.change(info.bmiHeader);
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_EQ(section != nullptr, c.created) << c.name;
    EXPECT_EQ(bits != nullptr, c.created) << c.name;
  }
}

TEST_F(GdiBitmapTest, SelectObjectReturnsWhatWasSelectedBefore) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP first = CreateCompatibleBitmap(screen, 8, 8);
  HBITMAP second = CreateCompatibleBitmap(screen, 8, 8);
  ReleaseDC(nullptr, screen);

  // A new memory context holds a 1 x 1 bitmap of its own, which the app keeps to select back.
  HGDIOBJ original = SelectObject(dc, first);
  ASSERT_NE(original, nullptr);
  BITMAP record{};
  ASSERT_EQ(GetObjectW(original, sizeof(BITMAP), &record), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(record.bmWidth, 1);
  EXPECT_EQ(record.bmHeight, 1);

  EXPECT_EQ(SelectObject(dc, second), first);
  EXPECT_EQ(SelectObject(dc, original), second);
  EXPECT_EQ(SelectObject(dc, first), original);

  // Fonts have their own slot: selecting one leaves the bitmap where it is.
  LOGFONTW log_font{};
  log_font.lfHeight = 20;
  HFONT font = CreateFontIndirectW(&log_font);
  ASSERT_NE(font, nullptr);
  HGDIOBJ default_font = SelectObject(dc, font);
  EXPECT_NE(default_font, nullptr);
  EXPECT_EQ(SelectObject(dc, default_font), font);
  EXPECT_EQ(SelectObject(dc, second), first);

  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(GdiBitmapTest, StaleAndForeignHandlesAreRefused) {
  MemoryBitmap memory = MakeMemoryBitmap(4, 4);
  HBITMAP other = MakeFrameDib(4, 4);

  EXPECT_EQ(SelectObject(memory.dc, reinterpret_cast<HGDIOBJ>(memory.dc)), nullptr);
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(other), memory.bitmap), nullptr);
  EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(other)));

  ASSERT_TRUE(DeleteObject(other));
  EXPECT_FALSE(DeleteObject(other));
  EXPECT_EQ(SelectObject(memory.dc, other), nullptr);

  ASSERT_TRUE(DeleteDC(memory.dc));
  EXPECT_FALSE(DeleteDC(memory.dc));
  EXPECT_EQ(SelectObject(memory.dc, memory.bitmap), nullptr);
  EXPECT_FALSE(BitBlt(memory.dc, 0, 0, 1, 1, memory.dc, 0, 0, SRCCOPY));
}

TEST_F(GdiBitmapTest, DeletingASelectedBitmapLeavesTheContextUsable) {
  MemoryBitmap source = MakeMemoryBitmap(4, 4);
  Fill(source.bitmap, 0x00FF00);
  MemoryBitmap target = MakeMemoryBitmap(4, 4);
  HBITMAP target_bitmap = target.bitmap;

  // The handle goes at once; the pixels stay while the context holds them.
  ASSERT_TRUE(DeleteObject(source.bitmap));
  EXPECT_TRUE(BitBlt(target.dc, 0, 0, 4, 4, source.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(PixelOf(target_bitmap, 3, 3), 0x00FF00u);
  EXPECT_TRUE(DeleteDC(source.dc));
}

TEST_F(GdiBitmapTest, StockObjects) {
  HGDIOBJ brush = GetStockObject(BLACK_BRUSH);
  EXPECT_NE(brush, nullptr);
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), brush);
  EXPECT_TRUE(DeleteObject(brush));  // stock objects ignore deletion
  EXPECT_EQ(GetStockObject(BLACK_BRUSH), brush);
  EXPECT_EQ(GetStockObject(12345), nullptr);
}

}  // namespace
