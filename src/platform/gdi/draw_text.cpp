// Text in a rectangle: antialiased FreeType glyphs blended in the text colour, cells filled
// with the background colour in opaque mode, everything clipped to the rectangle.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gdi/changed_pixels.h"
#include "platform/gdi/font_cache.h"
#include "platform/gdi/gdi_system.h"
#include "platform/platform.h"
#include "platform/rect_math.h"
#include "platform/system.h"

namespace {

struct Clip {
  int left, top, right, bottom;  // right and bottom exclusive
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct Rgb {
  std::uint8_t r, g, b;
};

Rgb ToRgb(COLORREF color) { return {GetRValue(color), GetGValue(color), GetBValue(color)}; }

std::uint8_t* PixelAt(Surface& surface, int x, int y) {
  return surface.Row(y) + x * (surface.bits_per_pixel / 8);
}

void FillBox(Surface& surface, const Clip& clip, int left, int top, int right, int bottom,
             Rgb color) {
  left = std::max(left, clip.left);
  top = std::max(top, clip.top);
  right = std::min(right, clip.right);
  bottom = std::min(bottom, clip.bottom);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      std::uint8_t* pixel = PixelAt(surface, x, y);
      pixel[0] = color.b;
      pixel[1] = color.g;
      pixel[2] = color.r;
    }
  }
}

std::uint8_t Blend(std::uint8_t under, std::uint8_t over, int coverage) {
  return static_cast<std::uint8_t>((over * coverage + under * (255 - coverage) + 127) / 255);
}

void BlendGlyph(Surface& surface, const Clip& clip, const RenderedGlyph& glyph, int origin_x,
                int origin_y, Rgb color) {
  for (int row = 0; row < glyph.rows; ++row) {
    const int y = origin_y + row;
    const std::uint8_t* coverage_row = glyph.coverage.data() + static_cast<long>(row) * glyph.width;
    for (int column = 0; column < glyph.width; ++column) {
      const int x = origin_x + column;
      const int coverage = coverage_row[column];
      if (coverage == 0 || !clip.Contains(x, y)) continue;
      std::uint8_t* pixel = PixelAt(surface, x, y);
      pixel[0] = Blend(pixel[0], color.b, coverage);
      pixel[1] = Blend(pixel[1], color.g, coverage);
      pixel[2] = Blend(pixel[2], color.r, coverage);
    }
  }
}

constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT;

bool Drawable(wchar_t c) { return c >= 0x20; }

// The glyph of `c` as the face, set to the size, renders it. A character the face cannot load
// gets an empty glyph: no advance, nothing drawn.
RenderedGlyph RenderGlyph(FT_Face ft_face, wchar_t c) {
  RenderedGlyph glyph;
  if (FT_Load_Char(ft_face, static_cast<FT_ULong>(c), kLoadFlags) != 0) return glyph;
  // The unhinted advance: hinting rounds every advance to whole pixels, which adds up along
  // a line and loses the face's metrics, and with them the average width asked.
  glyph.advance_26_6 = (ft_face->glyph->linearHoriAdvance + 512) >> 10;
  const FT_Bitmap& bitmap = ft_face->glyph->bitmap;
  if (FT_Render_Glyph(ft_face->glyph, FT_RENDER_MODE_NORMAL) == 0 &&
      bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays > 1) {
    glyph.left = ft_face->glyph->bitmap_left;
    glyph.top = ft_face->glyph->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.rows);
    for (int row = 0; row < glyph.rows; ++row) {
      const std::uint8_t* source = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
      for (int column = 0; column < glyph.width; ++column) {
        glyph.coverage[static_cast<std::size_t>(row) * glyph.width + column] =
            static_cast<std::uint8_t>(source[column] * 255 / (bitmap.num_grays - 1));
      }
    }
  }
  return glyph;
}

// The glyph of `c` at the font's size, rendered on first use. The first printable ASCII
// character at a size renders all of them, so text whose characters change later (a clock's
// digits, a date) allocates nothing then. Call with the font cache's mutex held and the face
// set to the font's size.
const RenderedGlyph& GlyphOf(const GdiFont& font, wchar_t c) {
  constexpr wchar_t kFirstAscii = 0x20;
  constexpr wchar_t kLastAscii = 0x7E;
  FontFace& face = *font.face;
  const auto key = std::make_tuple(font.x_ppem_26_6, font.y_ppem_26_6, c);
  if (auto found = face.glyphs.find(key); found != face.glyphs.end()) return found->second;
  if (c < kFirstAscii || c > kLastAscii) {
    return face.glyphs.emplace(key, RenderGlyph(face.face, c)).first->second;
  }
  for (wchar_t ascii = kFirstAscii; ascii <= kLastAscii; ++ascii) {
    const auto ascii_key = std::make_tuple(font.x_ppem_26_6, font.y_ppem_26_6, ascii);
    if (!face.glyphs.contains(ascii_key)) {
      face.glyphs.emplace(ascii_key, RenderGlyph(face.face, ascii));
    }
  }
  return face.glyphs.find(key)->second;
}

// The pixels of the clip area, kept before drawing to find afterwards which of them the text
// changed. Text fills its cells and then blends glyphs over them, so a pixel
// may be written twice and end as it was: only a comparison tells the net change.
class ClipSnapshot {
 public:
  ClipSnapshot(const Surface& surface, const Clip& clip) : surface_(surface), clip_(clip) {
    // Per thread and kept: drawing the same text again allocates nothing.
    thread_local std::vector<std::uint8_t> storage;
    storage.resize(static_cast<std::size_t>(RowBytes()) * (clip.bottom - clip.top));
    pixels_ = storage.data();
    for (int y = clip.top; y < clip.bottom; ++y) {
      std::memcpy(Saved(y), Live(y), static_cast<std::size_t>(RowBytes()));
    }
  }

  // The rectangle around the pixels that differ from the snapshot now.
  RECT Changed() const {
    RECT changed{};
    const int width = clip_.right - clip_.left;
    for (int y = clip_.top; y < clip_.bottom; ++y) {
      const PixelRun run = DifferingPixels(Saved(y), Live(y), PixelBytes(), width);
      if (run.empty()) continue;
      changed = UnionOf(changed, RECT{clip_.left + run.first, y, clip_.left + run.last, y + 1});
    }
    return changed;
  }

 private:
  int PixelBytes() const { return surface_.bits_per_pixel / 8; }
  int RowBytes() const { return (clip_.right - clip_.left) * PixelBytes(); }
  const std::uint8_t* Live(int y) const { return surface_.Row(y) + clip_.left * PixelBytes(); }
  std::uint8_t* Saved(int y) const {
    return pixels_ + static_cast<std::size_t>(y - clip_.top) * RowBytes();
  }

  const Surface& surface_;
  const Clip clip_;
  std::uint8_t* pixels_ = nullptr;
};

// The advance of a line in 26.6 pixels.
long LineAdvance(const GdiFont& font, std::wstring_view line) {
  long advance = 0;
  for (wchar_t c : line) {
    if (Drawable(c)) advance += GlyphOf(font, c).advance_26_6;
  }
  return advance;
}

// Whether the glyph's box, as far as it lies in the clip, stays inside `cell`.
bool InsideCell(const Clip& clip, const Clip& cell, int left, int top, const RenderedGlyph& glyph) {
  const int clipped_left = std::max(left, clip.left);
  const int clipped_top = std::max(top, clip.top);
  const int clipped_right = std::min(left + glyph.width, clip.right);
  const int clipped_bottom = std::min(top + glyph.rows, clip.bottom);
  if (clipped_left >= clipped_right || clipped_top >= clipped_bottom) return true;
  return clipped_left >= cell.left && clipped_top >= cell.top && clipped_right <= cell.right &&
         clipped_bottom <= cell.bottom;
}

// Draws the line's glyphs; returns whether all of them stayed inside `cell`.
bool DrawLine(Surface& surface, const Clip& clip, const Clip& cell, const GdiFont& font,
              std::wstring_view line, int baseline, Rgb color) {
  bool inside = true;
  long pen = static_cast<long>(cell.left) * 64;
  for (wchar_t c : line) {
    if (!Drawable(c)) continue;
    const RenderedGlyph& glyph = GlyphOf(font, c);
    if (glyph.width > 0) {
      const int left = static_cast<int>((pen + 32) >> 6) + glyph.left;
      const int top = baseline - glyph.top;
      inside = inside && InsideCell(clip, cell, left, top, glyph);
      BlendGlyph(surface, clip, glyph, left, top, color);
    }
    pen += glyph.advance_26_6;
  }
  return inside;
}

// Whether `memo` is this very text, drawn where the surface has not changed since.
bool DrawnAlready(const TextMemo& memo, const SurfaceHistory& history, std::wstring_view text,
                  const RECT& rect, UINT format, const GdiFont& font, const GdiContext& context) {
  return memo.repeatable && memo.text == text && SameRect(memo.rect, rect) &&
         memo.format == format && memo.face == font.face.get() &&
         memo.x_ppem_26_6 == font.x_ppem_26_6 && memo.y_ppem_26_6 == font.y_ppem_26_6 &&
         memo.text_color == context.text_color && memo.bk_color == context.bk_color &&
         memo.bk_mode == context.bk_mode && history.UnchangedSince(memo.generation, memo.clip);
}

void Remember(TextMemo& memo, bool repeatable, std::uint64_t generation, std::wstring_view text,
              const RECT& rect, const Clip& clip, UINT format, const GdiFont& font,
              const GdiContext& context) {
  memo.repeatable = repeatable;
  memo.generation = generation;
  // Room for a line of text from the first memo on, so that a line growing later (a clock
  // reaching two-digit days) allocates nothing; longer text keeps the storage it grew to.
  constexpr std::size_t kTypicalLine = 80;
  if (memo.text.capacity() < kTypicalLine) memo.text.reserve(kTypicalLine);
  memo.text.assign(text);
  memo.rect = rect;
  memo.clip = RECT{clip.left, clip.top, clip.right, clip.bottom};
  memo.format = format;
  memo.face = font.face.get();
  memo.x_ppem_26_6 = font.x_ppem_26_6;
  memo.y_ppem_26_6 = font.y_ppem_26_6;
  memo.text_color = context.text_color;
  memo.bk_color = context.bk_color;
  memo.bk_mode = context.bk_mode;
}

// Calls `draw` with each line of the text: the whole text with DT_SINGLELINE, else the parts
// between line breaks (a carriage return before a break is dropped). Returns the line count.
template <typename Draw>
int ForEachLine(std::wstring_view text, bool single_line, Draw draw) {
  if (single_line) {
    draw(text);
    return 1;
  }
  int count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(L'\n', start);
    std::wstring_view line = text.substr(start, end == std::wstring_view::npos ? end : end - start);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    draw(line);
    ++count;
    if (end == std::wstring_view::npos) return count;
    start = end + 1;
  }
}

}  // namespace

int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format) {
  if (!text || !rect) return 0;
  std::optional<GdiContext> context = SnapshotContext(hdc);
  if (!context) return 0;
  FontCache& fonts = *Sys().gdi->fonts;
  std::shared_ptr<GdiFont> font = context->font;
  if (!font || !font->face) font = fonts.DefaultFont();
  if (!font) return 0;

  const std::wstring_view all(text, length < 0 ? std::wcslen(text) : static_cast<size_t>(length));
  const bool single_line = (format & DT_SINGLELINE) != 0;
  const int line_count = ForEachLine(all, single_line, [](std::wstring_view) {});
  const int text_height = font->line_height * line_count;
  // Vertical centring applies to a single line only; otherwise text starts at the top.
  int top = rect->top;
  if (single_line && (format & DT_VCENTER)) {
    top = rect->top + (rect->bottom - rect->top - font->line_height) / 2;
  }
  const int result = top - rect->top + text_height;

  DrawingScope scope(&*context);
  Surface* surface = scope.SurfaceOf(*context);
  if (!surface) return result;
  const Clip clip{std::max<int>(rect->left, 0), std::max<int>(rect->top, 0),
                  std::min<int>(rect->right, surface->width),
                  std::min<int>(rect->bottom, surface->height)};
  if (clip.left >= clip.right || clip.top >= clip.bottom) return result;

  // The same text again over its own unchanged result: the pixels would come out the same.
  TextMemo& memo = surface->history.text();
  const RECT asked = *rect;
  if (!surface->written_directly &&
      DrawnAlready(memo, surface->history, all, asked, format, *font, *context)) {
    // Still there as of now: later changes elsewhere need not reach back past this point.
    memo.generation = surface->history.generation();
    return result;
  }

  std::lock_guard font_lock(fonts.mutex());
  if (FT_Set_Char_Size(font->face->face, font->x_ppem_26_6, font->y_ppem_26_6, 72, 72) != 0) {
    return 0;
  }
  const ClipSnapshot before(*surface, clip);
  const Rgb text_color = ToRgb(context->text_color);
  const Rgb background = ToRgb(context->bk_color);
  // Drawn again, glyphs blend over their own earlier blend unless each lies in a cell that is
  // filled first.
  bool repeatable = context->bk_mode == OPAQUE;
  int line_top = top;
  ForEachLine(all, single_line, [&](std::wstring_view line) {
    const int width = static_cast<int>((LineAdvance(*font, line) + 63) >> 6);
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - width) / 2;
    const Clip cell{x, line_top, x + width, line_top + font->line_height};
    if (context->bk_mode == OPAQUE) {
      FillBox(*surface, clip, cell.left, cell.top, cell.right, cell.bottom, background);
    }
    const bool inside =
        DrawLine(*surface, clip, cell, *font, line, line_top + font->ascent, text_color);
    repeatable = repeatable && inside;
    line_top += font->line_height;
  });
  const RECT changed = before.Changed();
  surface->history.Changed(changed);
  scope.Changed(*context, changed);
  Remember(memo, repeatable, surface->history.generation(), all, asked, clip, format, *font,
           *context);
  return result;
}
