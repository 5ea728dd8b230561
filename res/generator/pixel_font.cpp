/*
 * Draws short numeric strings as fixed bitmaps without antialiasing. DrawPixelText looks each
 * character up in the glyph table by linear search and blends one whole image pixel for each '#',
 * moving its pen right as it goes.
 */
#include "pixel_font.h"

namespace {

struct Glyph {
  char ch;
  int width;
  const char* rows[5];
};

constexpr Glyph kGlyphs[] = {
    {'0', 3, {"###", "#.#", "#.#", "#.#", "###"}}, {'1', 3, {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', 3, {"##.", "..#", ".#.", "#..", "###"}}, {'3', 3, {"##.", "..#", ".#.", "..#", "##."}},
    {'4', 3, {"#.#", "#.#", "###", "..#", "..#"}}, {'5', 3, {"###", "#..", "##.", "..#", "##."}},
    {'6', 3, {".##", "#..", "###", "#.#", "###"}}, {'7', 3, {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', 3, {"###", "#.#", "###", "#.#", "###"}}, {'9', 3, {"###", "#.#", "###", "..#", "##."}},
    {'.', 1, {".", ".", ".", ".", "#"}},
};

const Glyph* Find(char ch) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.ch == ch) return &glyph;
  }
  return nullptr;
}

}  // namespace

void DrawPixelText(Image& image, std::string_view text, int x, int y, Color color) {
  for (char ch : text) {
    const Glyph* glyph = Find(ch);
    // A character without a glyph is dropped and takes no width, so "1 2" comes out like "12".
    if (!glyph) continue;
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < glyph->width; ++col) {
        if (glyph->rows[row][col] == '#') image.Blend(x + col, y + row, color, 1);
      }
    }
    // Widths differ: a digit advances the pen by 4, the full stop by 2.
    x += glyph->width + 1;
  }
}
