#pragma once
// A 3 x 5 pixel font for type too small to antialias legibly: digits and the full stop.

#include <string_view>

#include "image.h"

// Draws text with its top-left at (x, y), one blank column between glyphs.
void DrawPixelText(Image& image, std::string_view text, int x, int y, Color color);
