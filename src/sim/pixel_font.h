#pragma once
// The factory unit's own 5 x 7 bitmap font: digits, upper-case letters and a few symbols.
// Larger sizes are the same glyphs drawn with each font pixel as a square block.

#include <array>
#include <cstdint>
#include <string_view>

namespace sim {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
// Glyph width plus one blank column between characters.
inline constexpr int kGlyphAdvance = kGlyphWidth + 1;

// Seven rows, top first; bit 4 of a row is the leftmost column.
using GlyphRows = std::array<std::uint8_t, kGlyphHeight>;

// The glyph of `c`. Lower-case letters use the upper-case glyph; characters without a
// glyph of their own show as '?'.
const GlyphRows& Glyph(char c);

// True when `c` has a glyph of its own (after folding lower case to upper case).
bool HasGlyph(char c);

bool GlyphPixel(char c, int x, int y);

// Width in pixels of `text` drawn at `scale`, without a trailing blank column.
int TextWidth(std::string_view text, int scale);

}  // namespace sim
