// Rectangle copies between any two contexts, converting between the 32-bit and 24-bit
// layouts and clipped to both surfaces.

#include <algorithm>
#include <cstring>

#include "platform/gdi/changed_pixels.h"
#include "platform/gdi/gdi_system.h"
#include "platform/platform.h"
#include "platform/rect_math.h"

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

// Copies one row like CopyRow, writing only what differs, and says which pixels changed.
// Reads all it compares before it writes, so overlapping rows of one surface copy right.
PixelRun CopyRowChanged(const std::uint8_t* src, int src_bytes, std::uint8_t* dest, int dest_bytes,
                        int width) {
  if (src_bytes == dest_bytes) {
    const PixelRun run = DifferingPixels(src, dest, src_bytes, width);
    std::memmove(
        dest + run.first * src_bytes, src + run.first * src_bytes,
        static_cast<std::size_t>(run.last - run.first) * static_cast<std::size_t>(src_bytes));
    return run;
  }
  PixelRun run{width, 0};
  for (int i = 0; i < width; ++i, src += src_bytes, dest += dest_bytes) {
    const bool same = dest[0] == src[0] && dest[1] == src[1] && dest[2] == src[2] &&
                      (dest_bytes == 3 || dest[3] == 0);
    if (same) continue;
    dest[0] = src[0];
    dest[1] = src[1];
    dest[2] = src[2];
    if (dest_bytes == 4) dest[3] = 0;
    run.first = std::min(run.first, i);
    run.last = i + 1;
  }
  return run.first < run.last ? run : PixelRun{};
}

// Copies the span; when `changed` is given, writes only pixels that differ and returns there
// the rectangle (destination coordinates) of those that changed.
void Copy(const Surface& src, Surface& dest, const Span& span, RECT* changed) {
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
    if (changed == nullptr) {
      CopyRow(from, src_bytes, to, dest_bytes, span.width);
      continue;
    }
    const PixelRun run = CopyRowChanged(from, src_bytes, to, dest_bytes, span.width);
    if (run.empty()) continue;
    const RECT row_rect{span.dest_x + run.first, span.dest_y + row, span.dest_x + run.last,
                        span.dest_y + row + 1};
    *changed = UnionOf(*changed, row_rect);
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
  // Into a window only the pixels that change are written and reported: a repaint of what
  // the screen already shows costs a comparison, not a recomposition.
  if (DrawingScope::TracksChanges(*dest_context)) {
    RECT changed{};
    Copy(*from, *to, span, &changed);
    scope.Changed(*dest_context, changed);
  } else {
    Copy(*from, *to, span, nullptr);
  }
  return TRUE;
}
