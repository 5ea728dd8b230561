/*
 * Finds a font file through fontconfig, opens it with FreeType and draws text so that its ink, not
 * its advance width, is fitted to a rectangle. InkPerEm measures the outlines at em size 1, Place
 * turns that into a target rectangle, and Draw scales the face to it, gathers the glyphs into one
 * coverage buffer and blends that through the shader. Although these methods are const, they load
 * glyphs into the one shared face, so a Font must not be used from two threads at once.
 */
#include "text.h"

#include <fontconfig/fontconfig.h>
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::string FindFontFile(const char* pattern_text) {
  FcInit();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  // Both substitutions must precede the match, as they fill in the configured aliases and the
  // defaults it relies on.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string path;
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // file points into match, so the path is copied before match is destroyed. An empty path tells
    // the constructor that nothing was found.
    path = reinterpret_cast<const char*>(file);
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

}  // namespace

Font::Font(const char* pattern) : path_(FindFontFile(pattern)) {
  if (path_.empty() || FT_Init_FreeType(&library_) != 0 ||
      FT_New_Face(library_, path_.c_str(), 0, &face_) != 0) {
    std::fprintf(stderr, "skin_generator: no font for \"%s\"\n", pattern);
    std::exit(1);
  }
}

Font::~Font() {
  // The face goes first: closing the library also frees its faces, so the reverse order would free
  // this one twice.
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
}

RectF Font::InkPerEm(std::string_view text) const {
  // Unscaled outlines give the exact ink, free of hinting and of the size asked for later.
  const float units = static_cast<float>(face_->units_per_EM);
  // Inverted limits let the first glyph set all four sides. Text without any ink leaves them
  // inverted, so Place and Draw need at least one visible glyph.
  RectF ink{1e9f, 1e9f, -1e9f, -1e9f};
  float pen = 0;
  for (unsigned char ch : text) {
    if (FT_Load_Char(face_, ch, FT_LOAD_NO_SCALE) != 0) continue;
    FT_BBox box;
    FT_Outline_Get_BBox(&face_->glyph->outline, &box);
    // A space has no outline points: it adds no ink but still moves the pen.
    if (face_->glyph->outline.n_points > 0) {
      ink.left = std::min(ink.left, pen + box.xMin / units);
      ink.right = std::max(ink.right, pen + box.xMax / units);
      // FreeType's y runs upwards and the image's downwards, so yMax, negated, becomes the top.
      ink.top = std::min(ink.top, -box.yMax / units);
      ink.bottom = std::max(ink.bottom, -box.yMin / units);
    }
    pen += face_->glyph->advance.x / units;
  }
  return ink;
}

RectF Font::Place(std::string_view text, RectF box, Fit fit) const {
  RectF ink = InkPerEm(text);
  float ink_w = ink.right - ink.left;
  float ink_h = ink.bottom - ink.top;
  float box_w = box.right - box.left;
  float box_h = box.bottom - box.top;
  if (fit == Fit::kStretch) return box;
  // The tighter direction sets the size: ink of 4 x 0.7 em in a 70 x 8 box gives min(17.5, 11.4) =
  // 11.4 pixels per em.
  float em = std::min(box_w / ink_w, box_h / ink_h);
  // Whole-pixel placement keeps the flat tops and baselines of small type crisp.
  float left = std::round(box.left + (box_w - ink_w * em) / 2);
  float top = std::round(box.top + (box_h - ink_h * em) / 2);
  // Only the top-left corner is rounded; the size stays exact, so the right and bottom edges may
  // be fractional.
  return {left, top, left + ink_w * em, top + ink_h * em};
}

RectF Font::Draw(Image& image, std::string_view text, RectF box, Fit fit,
                 const Shader& shader) const {
  RectF ink = InkPerEm(text);
  RectF placed = Place(text, box, fit);
  // The two scales differ only when the fit stretches the glyphs.
  float em_x = (placed.right - placed.left) / (ink.right - ink.left);
  float em_y = (placed.bottom - placed.top) / (ink.bottom - ink.top);
  float left = placed.left;

  // Pen start and baseline that put the ink's corner on the placed rectangle's corner.
  float pen_x = left - ink.left * em_x;
  float baseline = placed.top - ink.top * em_y;
  int base_row = static_cast<int>(std::floor(baseline));
  // A baseline of 20.3 splits into row 20 and a fraction of 0.3, which reaches the glyph transform
  // as -19 sixty-fourths.
  float base_frac = baseline - base_row;

  // At 72 dpi a point is a pixel, so the em sizes pass straight through in 26.6 fixed point: 11.5
  // becomes 736.
  FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(std::lround(em_x * 64)),
                   static_cast<FT_F26Dot6>(std::lround(em_y * 64)), 72, 72);
  // With ink starting at x = 10 the clip starts at 9.5, so column 9 is weighted by 0.5 and column
  // 8 is not visited.
  RectF clip = Inset(placed, -0.5f);
  // Glyphs are summed here first, capped at 1, so that where neighbours touch the shader colour is
  // blended once and not twice.
  std::vector<float> coverage(static_cast<size_t>(image.width()) * image.height(), 0.0f);
  for (unsigned char ch : text) {
    int pen_col = static_cast<int>(std::floor(pen_x));
    // The fractional pen position goes into the glyph transform so each glyph keeps its
    // exact place; y is upwards for FreeType.
    FT_Vector delta{static_cast<FT_Pos>(std::lround((pen_x - pen_col) * 64)),
                    static_cast<FT_Pos>(std::lround(-base_frac * 64))};
    FT_Set_Transform(face_, nullptr, &delta);
    // Hinting would move the outlines away from the unhinted measure that InkPerEm took.
    if (FT_Load_Char(face_, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      for (unsigned col = 0; col < bitmap.width; ++col) {
        int x = pen_col + slot->bitmap_left + static_cast<int>(col);
        int y = base_row - slot->bitmap_top + static_cast<int>(row);
        if (!image.Contains(x, y)) continue;
        // Rows are pitch bytes apart, which may be more than the bitmap's width.
        float a = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
        float& c = coverage[static_cast<size_t>(y) * image.width() + x];
        c = std::min(1.0f, c + a);
      }
    }
    // The linear advance is unrounded, matching the design-unit measure of the ink.
    pen_x += slot->linearHoriAdvance / 65536.0f;
  }
  // The transform sticks to the face, so it is cleared to keep later loads from inheriting the
  // last glyph's offset.
  FT_Set_Transform(face_, nullptr, nullptr);

  for (int y = std::max(0, static_cast<int>(clip.top));
       y < std::min(image.height(), static_cast<int>(std::ceil(clip.bottom))); ++y) {
    for (int x = std::max(0, static_cast<int>(clip.left));
         x < std::min(image.width(), static_cast<int>(std::ceil(clip.right))); ++x) {
      float c = coverage[static_cast<size_t>(y) * image.width() + x];
      // Pixels only half inside the clip keep at most half their ink.
      float inside =
          std::min({x + 1 - clip.left, clip.right - x, y + 1 - clip.top, clip.bottom - y, 1.0f});
      image.Blend(x, y, shader(x, y), c * std::clamp(inside, 0.0f, 1.0f));
    }
  }
  return placed;
}
