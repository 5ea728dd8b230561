#pragma once
// Labels drawn with FreeType from an outline font found through fontconfig. A label is placed
// by its ink: the union of its glyph outlines is fitted to the box the layout asks for.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <string_view>

#include "image.h"
#include "raster.h"

enum class Fit {
  kStretch,  // ink fills the box exactly (the glyphs are widened or narrowed)
  kContain,  // natural proportions, as large as fits, centred in the box
};

class Font {
 public:
  // Finds the face for a fontconfig pattern such as "Liberation Sans:bold"; exits on failure,
  // since no skin can be made without it.
  explicit Font(const char* pattern);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Draws text so that its ink lies in box (continuous coordinates) as fit says; ink is kept
  // within the box widened by half a pixel of antialiasing. Returns the ink rectangle used.
  RectF Draw(Image& image, std::string_view text, RectF box, Fit fit, const Shader& shader) const;

  // Where Draw puts the ink of text.
  RectF Place(std::string_view text, RectF box, Fit fit) const;

  // The ink rectangle of text drawn with its baseline at y 0, pen at x 0, em size 1.
  RectF InkPerEm(std::string_view text) const;

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::string path_;
};
