// Device-independent bitmap sections: pixels in the layout the caller describes, reachable
// directly through their memory (the device thread composes frames into them).

#include "platform/gdi/gdi_system.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace {

constexpr int kMaxSide = 16384;

}  // namespace

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || section || offset != 0) return nullptr;
  if (CallFails("CreateDIBSection")) return nullptr;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // Only what the frames need: uncompressed 24 or 32 bits per pixel.
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 ||
      header.biCompression != BI_RGB || (header.biBitCount != 24 && header.biBitCount != 32)) {
    return nullptr;
  }
  const int width = header.biWidth;
  const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  {
    GdiSystem& gdi = *Sys().gdi;
    std::lock_guard lock(gdi.mutex);
    if (hdc && !gdi.FindContext(hdc)) return nullptr;
  }

  // A positive height stores the bottom image row first.
  GdiObject object;
  object.bitmap = std::make_shared<GdiBitmap>();
  object.bitmap->dib_section = true;
  object.bitmap->surface.AllocateWrittenDirectly(width, height, header.biBitCount,
                                                 header.biHeight > 0);
  void* const pixels = object.bitmap->surface.bits();

  GdiSystem& gdi = *Sys().gdi;
  std::lock_guard lock(gdi.mutex);
  HBITMAP handle = gdi.AddObject(std::move(object));
  if (bits) *bits = pixels;
  return handle;
}
