// Rectangle copies between any two contexts, converting between the 32-bit and 24-bit
// layouts and clipped to both surfaces.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi_system.h"
#include "platform/platform.h"

namespace {

struct Span {
  int dest_x, dest_y, src_x, src_y, width, height;
};

// Clips one axis: the copy of `length` pixels from `src` to `dest` keeps only the part that
// lies inside both [0, src_size) and [0, dest_size).
bool ClipAxis(int* dest, int* src, int* length, int dest_size, int src_size) {
  int shift = std::max({0, -*dest, -*src});
  *dest += shift;
  *src += shift;
  *length -= shift;
  *length = std::min({*length, dest_size - *dest, src_size - *src});
  return *length > 0;
}

void CopyRow(const std::uint8_t* src, int src_bytes, std::uint8_t* dest, int dest_bytes,
             int width) {
  if (src_bytes == dest_bytes) {
    std::memmove(dest, src, static_cast<std::size_t>(width) * static_cast<std::size_t>(src_bytes));
    return;
  }
  for (int i = 0; i < width; ++i) {
    dest[0] = src[0];
    dest[1] = src[1];
    dest[2] = src[2];
    if (dest_bytes == 4) dest[3] = 0;
    src += src_bytes;
    dest += dest_bytes;
  }
}

void Copy(const Surface& src, Surface& dest, const Span& span) {
  const int src_bytes = src.bits_per_pixel / 8;
  const int dest_bytes = dest.bits_per_pixel / 8;
  const bool same = &src == &dest;
  // Overlapping copies within one surface read rows in the order that does not overwrite
  // rows still to be read; memmove handles overlap within a row.
  const bool upwards = same && span.dest_y > span.src_y;
  for (int i = 0; i < span.height; ++i) {
    const int row = upwards ? span.height - 1 - i : i;
    const std::uint8_t* from = src.Row(span.src_y + row) + span.src_x * src_bytes;
    std::uint8_t* to = dest.Row(span.dest_y + row) + span.dest_x * dest_bytes;
    CopyRow(from, src_bytes, to, dest_bytes, span.width);
  }
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            DWORD rop) {
  if (rop != SRCCOPY) return FALSE;
  std::optional<GdiContext> dest_context = SnapshotContext(dest);
  std::optional<GdiContext> src_context = SnapshotContext(src);
  if (!dest_context || !src_context) return FALSE;
  if (width <= 0 || height <= 0) return TRUE;

  DrawingScope scope(&*dest_context, &*src_context);
  Surface* to = scope.SurfaceOf(*dest_context);
  Surface* from = scope.SurfaceOf(*src_context);
  if (!to || !from) return FALSE;
  Span span{x, y, src_x, src_y, width, height};
  if (!ClipAxis(&span.dest_x, &span.src_x, &span.width, to->width, from->width) ||
      !ClipAxis(&span.dest_y, &span.src_y, &span.height, to->height, from->height)) {
    return TRUE;
  }
  Copy(*from, *to, span);
  scope.Changed(*dest_context);
  return TRUE;
}
