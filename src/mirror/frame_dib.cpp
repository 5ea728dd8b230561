#include "mirror/frame_dib.h"

HBITMAP CreateFrameDib(HDC reference, int width, int height) {
  BITMAPINFO info{};  // zeroed: the one colour-table entry stays black
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: the bottom row is stored first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // The pointer is read back through GetObjectW, so this copy is not kept.
  void* bits = nullptr;
  return CreateDIBSection(reference, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

bool FramesUsable(const BITMAP& background, const BITMAP& composed) {
  return background.bmBitsPixel == composed.bmBitsPixel && background.bmWidth == composed.bmWidth &&
         background.bmHeight == composed.bmHeight && composed.bmBitsPixel == 24 &&
         background.bmBits != nullptr && composed.bmBits != nullptr;
}
