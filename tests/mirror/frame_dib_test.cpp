/*
 * Checks the memory layout of the two mirror frames, first from their BITMAP records and then by
 * drawing one pixel through a context and finding its byte, and checks that a zero dimension
 * yields a null handle.
 */
#include "mirror/frame_dib.h"

#include <algorithm>

#include "mirror_fixture.h"

namespace {

using FrameDibTest = MirrorTest;

TEST_F(FrameDibTest, SectionIsBottomUp24BitAndStartsBlack) {
  MakeFrames();
  for (const FrameDib* frame : {&app_->background_frame, &app_->composed_frame}) {
    const BITMAP& record = frame->record;
    EXPECT_EQ(record.bmType, 0);
    EXPECT_EQ(record.bmWidth, 800);
    EXPECT_EQ(record.bmHeight, 480);
    // 800 pixels of 3 bytes make 2400, already a multiple of four, so rows have no padding.
    EXPECT_EQ(record.bmWidthBytes, 2400);
    EXPECT_EQ(record.bmPlanes, 1);
    EXPECT_EQ(record.bmBitsPixel, 24);
    const auto* bits = static_cast<const std::uint8_t*>(record.bmBits);
    ASSERT_NE(bits, nullptr);
    EXPECT_TRUE(std::all_of(bits, bits + 2400 * 480, [](std::uint8_t b) { return b == 0; }));
  }
  EXPECT_TRUE(FramesUsable(app_->background_frame.record, app_->composed_frame.record));

  // The memory holds the bottom row first: a pixel drawn at the top of the frame through its
  // context lands at the end of the memory.
  const HDC source = CreateCompatibleDC(nullptr);
  const HBITMAP white = CreateFrameDib(source, 1, 1);
  SelectObject(source, white);
  BITMAP white_record{};
  GetObjectW(white, sizeof(BITMAP), &white_record);
  std::fill_n(static_cast<std::uint8_t*>(white_record.bmBits), 3, 0xFF);
  BitBlt(app_->composed_frame.dc, 5, 0, 1, 1, source, 0, 0, SRCCOPY);
  EXPECT_EQ(ComposedPixel(5, 0), 0xFFFFFFu);
  // Frame row 0 is memory row 479, and column 5 starts at byte 5 * 3 = 15.
  EXPECT_EQ(static_cast<const std::uint8_t*>(app_->composed_frame.record.bmBits)[479 * 2400 + 15],
            0xFF);
  // The context goes first, since GDI does not delete a bitmap still selected into one.
  DeleteDC(source);
  DeleteObject(white);
}

TEST_F(FrameDibTest, RefusedSizeGivesNoBitmap) {
  const HDC reference = CreateCompatibleDC(nullptr);
  EXPECT_EQ(CreateFrameDib(reference, 0, 480), nullptr);
  EXPECT_EQ(CreateFrameDib(reference, 800, 0), nullptr);
  DeleteDC(reference);
}

}  // namespace
