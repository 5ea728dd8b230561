// Rectangle copies between any two contexts, converting between the 32-bit and 24-bit
// layouts and clipped to both surfaces.

#include <algorithm>
#include <cstring>
#include <optional>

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

// A pixel as the 32-bit layout stores it (B, G, R, 0), read from either layout.
std::uint32_t PixelWord(const std::uint8_t* pixel) {
  return pixel[0] | (pixel[1] << 8) | (static_cast<std::uint32_t>(pixel[2]) << 16);
}

std::uint32_t StoredWord(const std::uint8_t* pixel) {
  std::uint32_t word;
  std::memcpy(&word, pixel, sizeof(word));
  return word;
}

// 24-bit into 32-bit, the frames' way to the screen: pixels compared as words, and the run
// from the first to the last differing one written whole (its equal pixels stay equal).
PixelRun CopyRow24To32Changed(const std::uint8_t* src, std::uint8_t* dest, int width) {
  int first = 0;
  while (first < width && PixelWord(src + 3 * first) == StoredWord(dest + 4 * first)) ++first;
  if (first == width) return {};
  int last = width;
  while (PixelWord(src + 3 * (last - 1)) == StoredWord(dest + 4 * (last - 1))) --last;
  for (int i = first; i < last; ++i) {
    const std::uint32_t word = PixelWord(src + 3 * i);
    std::memcpy(dest + 4 * i, &word, sizeof(word));
  }
  return PixelRun{first, last};
}

// Copies one row, converting between the 24-bit and 32-bit layouts, writing only what differs,
// and says which pixels changed.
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
  if (src_bytes == 3) return CopyRow24To32Changed(src, dest, width);
  // 32-bit into 24-bit: the fourth byte is dropped.
  PixelRun run{width, 0};
  for (int i = 0; i < width; ++i, src += 4, dest += 3) {
    if (dest[0] == src[0] && dest[1] == src[1] && dest[2] == src[2]) continue;
    dest[0] = src[0];
    dest[1] = src[1];
    dest[2] = src[2];
    run.first = std::min(run.first, i);
    run.last = i + 1;
  }
  return run.first < run.last ? run : PixelRun{};
}

RECT DestRect(const Span& span) {
  return RECT{span.dest_x, span.dest_y, span.dest_x + span.width, span.dest_y + span.height};
}

RECT SourceRect(const Span& span) {
  return RECT{span.src_x, span.src_y, span.src_x + span.width, span.src_y + span.height};
}

// Copies the span, writing only pixels that differ, and returns the rectangle (destination
// coordinates) of those that changed.
RECT CopyChanged(const Surface& src, Surface& dest, const Span& span) {
  const int src_bytes = src.bits_per_pixel / 8;
  const int dest_bytes = dest.bits_per_pixel / 8;
  const bool same = &src == &dest;
  // Overlapping copies within one surface read rows in the order that does not overwrite
  // rows still to be read; each row is compared before it is written.
  const bool upwards = same && span.dest_y > span.src_y;
  RECT changed{};
  for (int i = 0; i < span.height; ++i) {
    const int row = upwards ? span.height - 1 - i : i;
    const std::uint8_t* from = src.Row(span.src_y + row) + span.src_x * src_bytes;
    std::uint8_t* to = dest.Row(span.dest_y + row) + span.dest_x * dest_bytes;
    const PixelRun run = CopyRowChanged(from, src_bytes, to, dest_bytes, span.width);
    if (run.empty()) continue;
    changed = UnionOf(changed, RECT{span.dest_x + run.first, span.dest_y + row,
                                    span.dest_x + run.last, span.dest_y + row + 1});
  }
  return changed;
}

// The pixels of a source the app writes directly that differ from the memo's copy of them
// (source coordinates); the memo's copy is brought up to date. Without a remembered copy,
// all of the span. With `written`, only the rows whose memory lies in those bytes are looked
// at: the others are as the memo keeps them.
RECT ChangedSourcePixels(const Surface& src, const Span& span, bool remembered, CopyMemo& memo,
                         std::optional<ByteRange> written = std::nullopt) {
  const int pixel_bytes = src.bits_per_pixel / 8;
  const auto row_bytes = static_cast<std::size_t>(span.width) * pixel_bytes;
  if (!remembered) memo.source_pixels.resize(row_bytes * span.height);
  RECT changed{};
  for (int row = 0; row < span.height; ++row) {
    const std::uint8_t* live = src.Row(span.src_y + row) + span.src_x * pixel_bytes;
    if (remembered && written && src.watched) {
      const auto offset = static_cast<std::size_t>(live - src.watched->data());
      if (offset + row_bytes <= written->first || offset >= written->end) continue;
    }
    std::uint8_t* kept = memo.source_pixels.data() + row * row_bytes;
    const PixelRun run =
        remembered ? DifferingPixels(live, kept, pixel_bytes, span.width) : PixelRun{0, span.width};
    if (run.empty()) continue;
    std::memcpy(kept + run.first * pixel_bytes, live + run.first * pixel_bytes,
                static_cast<std::size_t>(run.last - run.first) * pixel_bytes);
    changed = UnionOf(changed, RECT{span.src_x + run.first, span.src_y + row, span.src_x + run.last,
                                    span.src_y + row + 1});
  }
  return changed;
}

// The same for a source whose memory may be watched for writes: when nothing was written to
// it since the memo's copy, nothing of it is read; else only the rows written.
RECT ChangedWrittenSource(Surface& src, const Span& span, bool remembered, CopyMemo& memo) {
  if (!src.watched) return ChangedSourcePixels(src, span, remembered, memo);
  if (remembered && memo.source_writes == src.watched->Writes()) return RECT{};
  std::optional<ByteRange> written;
  memo.source_writes = src.watched->Watch(memo.source_writes, &written);
  return ChangedSourcePixels(src, span, remembered, memo, written);
}

// Copies the span like CopyChanged, except the pixels that the same copy, remembered in the
// destination, already put there: a repeated copy of an unchanged source costs nothing.
RECT CopyRemembered(Surface& src, Surface& dest, const Span& span) {
  if (&src == &dest) {
    const RECT changed = CopyChanged(src, dest, span);
    dest.history.Changed(changed);
    return changed;
  }
  const RECT dest_rect = DestRect(span);
  CopyMemo& memo =
      dest.history.CopyFrom(src.history.id(), POINT{span.src_x, span.src_y}, dest_rect);
  // The destination still holds that copy only where nothing else wrote since; what the app
  // writes directly goes unseen.
  const bool remembered = memo.source_id != 0 && !dest.written_directly &&
                          dest.history.UnchangedSince(memo.generation, dest_rect);
  RECT stale = SourceRect(span);
  if (src.written_directly) {
    stale = ChangedWrittenSource(src, span, remembered, memo);
  } else if (remembered) {
    if (const std::optional<RECT> changed = src.history.ChangedSince(memo.source_generation)) {
      stale = IntersectionOf(*changed, stale);
    }
  }
  RECT changed{};
  if (!IsEmptyRect(stale)) {
    const Span part{span.dest_x + (stale.left - span.src_x),
                    span.dest_y + (stale.top - span.src_y),
                    stale.left,
                    stale.top,
                    stale.right - stale.left,
                    stale.bottom - stale.top};
    changed = CopyChanged(src, dest, part);
    dest.history.Changed(changed);
  }
  memo.source_id = src.history.id();
  memo.source_generation = src.history.generation();
  memo.generation = dest.history.generation();
  return changed;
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
  // Only the pixels that change are written and reported: a repaint of what the screen
  // already shows costs a comparison at most, not a recomposition.
  scope.Changed(*dest_context, CopyRemembered(*from, *to, span));
  return TRUE;
}
