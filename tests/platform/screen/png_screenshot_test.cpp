// PNG files: what is written reads back the same, and a screenshot holds the screen.

#include <filesystem>
#include <vector>

#include "platform/screen/png_image.h"
#include "support/gdi_fixture.h"

namespace {

using PngTest = GdiFixture;

// Writes pixels to PNG files in the test's own folder and reads them back, first from a small
// made-up image and then from a screenshot of the composed screen. Failures have to come back as
// false from the calls.
TEST_F(PngTest, WrittenPixelsReadBackUnchanged) {
  constexpr int kWidth = 7;
  constexpr int kHeight = 3;
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  // The products give mixed values in the three channels. The largest is 0x010203 * 220 =
  // 14531220, below 2^24, so the top byte stays zero.
  for (int i = 0; i < kWidth * kHeight; ++i) pixels[i] = 0x010203u * static_cast<unsigned>(i * 11);
  const std::filesystem::path path = root_ / "pixels.png";
  ASSERT_TRUE(WritePng(path, kWidth, kHeight, pixels.data()));

  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> read;
  ASSERT_TRUE(ReadPng(path, &width, &height, &read));
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_EQ(read, pixels);
}

TEST_F(PngTest, FailuresAreReported) {
  std::vector<std::uint32_t> pixels(4);
  // WritePng does not create the missing folder, and below it refuses an image without width.
  EXPECT_FALSE(WritePng(root_ / "no-such-folder" / "x.png", 2, 2, pixels.data()));
  EXPECT_FALSE(WritePng(root_ / "empty.png", 0, 2, pixels.data()));
  int width = 0;
  int height = 0;
  EXPECT_FALSE(ReadPng(root_ / "absent.png", &width, &height, &pixels));
}

TEST_F(PngTest, ScreenshotHoldsTheScreen) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"PngTestWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND window = CreateWindowExW(0, L"PngTestWindow", L"png", WS_POPUP, 10, 20, 30, 40, nullptr,
                                nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  MemoryBitmap source = MakeMemoryBitmap(30, 40);
  // A colour with three different channels, so swapped channels would show in the file.
  Fill(source.bitmap, 0xC0FFEE);
  HDC dc = GetDC(window);
  BitBlt(dc, 0, 0, 30, 40, source.dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);

  const std::filesystem::path path = root_ / "screen.png";
  ASSERT_TRUE(host::SaveScreenshot(path));
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> read;
  ASSERT_TRUE(ReadPng(path, &width, &height, &read));
  ASSERT_EQ(width, host::kScreenWidth);
  ASSERT_EQ(height, host::kScreenHeight);
  std::vector<std::uint32_t> screen(host::kScreenWidth * host::kScreenHeight);
  host::CopyScreen(screen.data());
  EXPECT_EQ(read, screen);
  // The comparison above would also hold if both copies lacked the window. This checks its top
  // left pixel, at x = 10 and y = 20.
  EXPECT_EQ(read[20 * host::kScreenWidth + 10], 0xC0FFEEu);
}

}  // namespace
