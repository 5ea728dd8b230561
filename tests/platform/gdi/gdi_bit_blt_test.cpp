// Rectangle copies between frames, compatible bitmaps and windows.

#include <atomic>
#include <cstring>

#include "support/gdi_fixture.h"

namespace {

using GdiBitBltTest = GdiFixture;

constexpr std::uint32_t kUntouched = 0x5A5A5A;

// A colour that names its source pixel.
std::uint32_t SourceColour(int x, int y) {
  return 0x800000u | (static_cast<std::uint32_t>(x) << 8) | static_cast<std::uint32_t>(y);
}

struct ClipCase {
  const char* name;
  int x, y, width, height, src_x, src_y;
  int copied;  // pixels that must change
};

// Source: a 24-bit bottom-up frame of 8 x 6. Destination: a compatible bitmap of 10 x 7.
const ClipCase kClipCases[] = {
    {"whole source at origin", 0, 0, 8, 6, 0, 0, 48},
    {"inner part to an offset", 3, 2, 4, 3, 1, 2, 12},
    {"negative destination", -2, -1, 5, 4, 0, 0, 9},
    {"negative source", 1, 1, 5, 4, -3, -2, 4},
    {"past the source's right and bottom", 0, 0, 6, 5, 5, 4, 6},
    {"past the destination's right and bottom", 7, 5, 6, 6, 0, 0, 6},
    {"larger than both", -1, -1, 30, 30, 0, 0, 35},
    {"entirely outside the destination", 10, 0, 3, 3, 0, 0, 0},
    {"entirely outside the source", 0, 0, 3, 3, 8, 0, 0},
    {"empty", 2, 2, 0, 3, 0, 0, 0},
};

TEST_F(GdiBitBltTest, FrameToCompatibleBitmapCopiesExactPixelsClippedToBoth) {
  for (const ClipCase& c : kClipCases) {
    HBITMAP frame = MakeFrameDib(8, 6);
    HDC frame_dc = CreateCompatibleDC(nullptr);
    SelectObject(frame_dc, frame);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) SetPixelOf(frame, x, y, SourceColour(x, y));
    }
    MemoryBitmap target = MakeMemoryBitmap(10, 7);
    Fill(target.bitmap, kUntouched);

    EXPECT_TRUE(BitBlt(target.dc, c.x, c.y, c.width, c.height, frame_dc, c.src_x, c.src_y, SRCCOPY))
        << c.name;

    // Every destination pixel either shows the source pixel the copy maps to it or is as it
    // was; it changes exactly where both pixels exist.
    int copied = 0;
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 10; ++x) {
        const int sx = x - c.x + c.src_x;
        const int sy = y - c.y + c.src_y;
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height &&
                            sx >= 0 && sx < 8 && sy >= 0 && sy < 6;
        const std::uint32_t expected = inside ? SourceColour(sx, sy) : kUntouched;
        ASSERT_EQ(PixelOf(target.bitmap, x, y), expected) << c.name << " at " << x << "," << y;
        copied += inside;
      }
    }
    EXPECT_EQ(copied, c.copied) << c.name;
    DeleteDC(frame_dc);
    DeleteDC(target.dc);
    DeleteObject(frame);
    DeleteObject(target.bitmap);
  }
}

TEST_F(GdiBitBltTest, CompatibleBitmapToFrameWritesBlueGreenRedBottomUp) {
  MemoryBitmap source = MakeMemoryBitmap(3, 2);
  SetPixelOf(source.bitmap, 0, 0, 0xFF2010);
  SetPixelOf(source.bitmap, 2, 1, 0x0A0B0C);
  void* bits = nullptr;
  HBITMAP frame = MakeFrameDib(3, 2, &bits);
  HDC frame_dc = CreateCompatibleDC(nullptr);
  SelectObject(frame_dc, frame);
  auto* bytes = static_cast<std::uint8_t*>(bits);
  bytes[9] = bytes[10] = bytes[11] = 0xEE;  // row padding of the bottom row

  ASSERT_TRUE(BitBlt(frame_dc, 0, 0, 3, 2, source.dc, 0, 0, SRCCOPY));

  // Stride 12: the top image row is the second row in memory.
  const std::uint8_t top_left[] = {0x10, 0x20, 0xFF};
  const std::uint8_t bottom_right[] = {0x0C, 0x0B, 0x0A};
  EXPECT_EQ(std::memcmp(bytes + 12, top_left, 3), 0);
  EXPECT_EQ(std::memcmp(bytes + 6, bottom_right, 3), 0);
  EXPECT_EQ(bytes[9], 0xEE);  // padding is not pixels
}

TEST_F(GdiBitBltTest, OverlappingCopyWithinOneBitmap) {
  MemoryBitmap memory = MakeMemoryBitmap(6, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) SetPixelOf(memory.bitmap, x, y, SourceColour(x, y));
  }
  ASSERT_TRUE(BitBlt(memory.dc, 1, 1, 5, 5, memory.dc, 0, 0, SRCCOPY));
  for (int y = 1; y < 6; ++y) {
    for (int x = 1; x < 6; ++x) {
      ASSERT_EQ(PixelOf(memory.bitmap, x, y), SourceColour(x - 1, y - 1)) << x << "," << y;
    }
  }
}

TEST_F(GdiBitBltTest, OnlySourceCopyIsSupported) {
  MemoryBitmap a = MakeMemoryBitmap(2, 2);
  MemoryBitmap b = MakeMemoryBitmap(2, 2);
  EXPECT_FALSE(BitBlt(a.dc, 0, 0, 2, 2, b.dc, 0, 0, 0x00EE0086));
}

class GdiWindowTest : public GdiFixture {
 protected:
  void SetUp() override {
    GdiFixture::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"GdiTestWindow";
    ASSERT_NE(RegisterClassW(&wc), 0);
    window_ = CreateWindowExW(0, L"GdiTestWindow", L"gdi", WS_POPUP, 100, 50, 40, 30, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
  }
  HWND window_ = nullptr;
};

TEST_F(GdiWindowTest, CopiesIntoAWindowReachTheScreen) {
  std::atomic<int> changes{0};
  host::SetScreenChangedCallback([&changes] { ++changes; });
  MemoryBitmap source = MakeMemoryBitmap(40, 30);
  Fill(source.bitmap, 0x123456);
  HDC dc = GetDC(window_);
  ASSERT_NE(dc, nullptr);
  const int before = changes.load();

  // Partly left of the window: clipped to its surface, in window coordinates.
  ASSERT_TRUE(BitBlt(dc, -5, 0, 20, 10, source.dc, 0, 0, SRCCOPY));
  EXPECT_GT(changes.load(), before);
  EXPECT_EQ(host::ScreenPixel(100, 50), 0x123456u);
  EXPECT_EQ(host::ScreenPixel(114, 59), 0x123456u);
  EXPECT_NE(host::ScreenPixel(115, 59), 0x123456u);
  EXPECT_NE(host::ScreenPixel(100, 60), 0x123456u);
  EXPECT_EQ(ReleaseDC(window_, dc), 1);
  host::SetScreenChangedCallback({});
}

TEST_F(GdiWindowTest, WindowContextFollowsResizesAndCopiesOut) {
  HDC dc = GetDC(window_);
  ASSERT_TRUE(SetWindowPos(window_, HWND_TOPMOST, 0, 0, 80, 60, SWP_SHOWWINDOW));
  MemoryBitmap source = MakeMemoryBitmap(80, 60);
  Fill(source.bitmap, 0xABCDEF);
  ASSERT_TRUE(BitBlt(dc, 0, 0, 80, 60, source.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(host::ScreenPixel(79, 59), 0xABCDEFu);

  // And back out of the window into a frame.
  HBITMAP frame = MakeFrameDib(80, 60);
  HDC frame_dc = CreateCompatibleDC(dc);
  SelectObject(frame_dc, frame);
  ASSERT_TRUE(BitBlt(frame_dc, 0, 0, 80, 60, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(PixelOf(frame, 79, 59), 0xABCDEFu);
  EXPECT_EQ(ReleaseDC(window_, dc), 1);
}

TEST_F(GdiWindowTest, ContextsOfUnknownOrDestroyedWindows) {
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x4321)), nullptr);
  HDC dc = GetDC(window_);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);  // not that window's context
  ASSERT_TRUE(DestroyWindow(window_));
  MemoryBitmap source = MakeMemoryBitmap(4, 4);
  EXPECT_FALSE(BitBlt(dc, 0, 0, 4, 4, source.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(ReleaseDC(window_, dc), 1);
}

}  // namespace
