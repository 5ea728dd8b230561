/*
 * Makes the background and composed frames for the mirror tests and lets a test read or fill
 * composed pixels straight through the bits pointer that GetObjectW leaves in the record. The
 * constructor creates only the window, so MakeFrames has to run before any of the pixel helpers,
 * which use that pointer unchecked.
 */
#include "mirror_fixture.h"

#include <algorithm>
#include <cstring>

#include "app/messages.h"
#include "mirror/frame_pass.h"

namespace {

void MakeFrame(FrameDib& frame) {
  const HDC reference = CreateCompatibleDC(nullptr);
  frame.bitmap = CreateFrameDib(reference, kFrameWidth, kFrameHeight);
  frame.dc = CreateCompatibleDC(reference);
  SelectObject(frame.dc, frame.bitmap);
  GetObjectW(frame.bitmap, sizeof(BITMAP), &frame.record);
  DeleteDC(reference);
}

std::uint8_t* Bits(const FrameDib& frame) {
  return static_cast<std::uint8_t*>(frame.record.bmBits);
}

}  // namespace

MirrorTest::MirrorTest() { app_->main_window = windows_.Create(L"main"); }

MirrorTest::~MirrorTest() {
  for (FrameDib* frame : {&app_->background_frame, &app_->composed_frame}) {
    // The context goes first, because GDI does not delete a bitmap that is still selected into
    // one. Frames that were never made have null handles and are skipped.
    if (frame->dc != nullptr) DeleteDC(frame->dc);
    if (frame->bitmap != nullptr) DeleteObject(frame->bitmap);
  }
}

void MirrorTest::MakeFrames() {
  MakeFrame(app_->background_frame);
  MakeFrame(app_->composed_frame);
  ASSERT_NE(app_->background_frame.record.bmBits, nullptr);
  ASSERT_NE(app_->composed_frame.record.bmBits, nullptr);
}

int MirrorTest::FrameReadyCount() const {
  const std::vector<UINT> messages = windows_.Messages(false);
  return static_cast<int>(std::count(messages.begin(), messages.end(), kFrameReadyMessage));
}

std::uint32_t MirrorTest::ComposedPixel(int x, int y) const {
  // Rows lie bottom-up, 800 * 3 = 2400 bytes each with no padding, so (0, 0) starts at 479 * 2400
  // = 1149600. Bytes run blue, green, red.
  const std::uint8_t* p = Bits(app_->composed_frame) + (479 - y) * 2400 + 3 * x;
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

void MirrorTest::FillComposed(std::uint8_t value) {
  std::memset(Bits(app_->composed_frame), value, 2400 * 480);
}

bool MirrorTest::ComposedIsFilledWith(std::uint8_t value) const {
  const std::uint8_t* bits = Bits(app_->composed_frame);
  return std::all_of(bits, bits + 2400 * 480, [value](std::uint8_t b) { return b == value; });
}

void MirrorTest::StoreRow(std::uint8_t row_id, std::vector<int> lit_bytes, std::uint8_t lit) {
  std::uint8_t row[LcdPageBuffer::kRowBytes] = {};
  for (int index : lit_bytes) row[index] = lit;
  StorePageRow(*app_, row_id, row);
}
