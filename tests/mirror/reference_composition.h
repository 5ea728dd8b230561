/*
 * Works out a composed 24-bit frame from a background and a mask, one pixel at a time. FullPanel
 * and Strip both ask Usable first and return false with nothing written if it refuses; otherwise
 * Lit decides each pixel and SetPixel writes the colour or the background's bytes.
 */
#pragma once
// The compositors' results, written pixel by pixel as plainly as possible: what the fast
// compositors must reproduce byte for byte.

#include <cstdint>

#include "app/mirror_mask.h"
#include "platform/win_types.h"

namespace reference {

inline bool Usable(const BITMAP& background, const BITMAP& composed) {
  if (background.bmBitsPixel != composed.bmBitsPixel) return false;
  if (background.bmWidth != composed.bmWidth) return false;
  if (background.bmHeight != composed.bmHeight) return false;
  if (composed.bmBitsPixel != 24) return false;
  return background.bmBits != nullptr && composed.bmBits != nullptr;
}

// Cells beyond the mask count as unlit. Negative indexes are not checked, so callers must keep
// them at 0 or above.
inline bool Lit(const MirrorMask& mask, int column, int row) {
  if (row >= MirrorMask::kRows || column >= MirrorMask::kColumns) return false;
  return mask.cells[row][column] != 0;
}

// Paints pixel (x, y) in `colour` when `paint`, else copies it from the background.
inline void SetPixel(const BITMAP& background, const BITMAP& composed, int x, int y, bool paint,
                     COLORREF colour) {
  // One offset serves both bitmaps, so they must share the same row stride.
  const long offset = static_cast<long>(composed.bmHeight - 1 - y) * composed.bmWidthBytes + 3 * x;
  auto* out = static_cast<std::uint8_t*>(composed.bmBits) + offset;
  const auto* in = static_cast<const std::uint8_t*>(background.bmBits) + offset;
  if (paint) {
    out[0] = GetBValue(colour);
    out[1] = GetGValue(colour);
    out[2] = GetRValue(colour);
  } else {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

inline bool FullPanel(const MirrorMask& mask, const BITMAP& background, const BITMAP& composed,
                      bool solid) {
  if (!Usable(background, composed)) return false;
  const int width = composed.bmWidth;
  const int height = composed.bmHeight;
  // Rows 0 to 13 are never written and keep what the composed frame held.
  for (int y = 14; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool lit = Lit(mask, x / 2, (y - 3) / 2);
      // Each cell covers 2 x 2 pixels, and without `solid` only its upper left one is painted. At
      // height 480, y 15 and 16 both map to mask row 6, and only 15 makes 483 - y even.
      const bool paintable = solid || (x % 2 == 0 && (height + 3 - y) % 2 == 0);
      SetPixel(background, composed, x, y, paintable && lit, RGB(255, 20, 0));
    }
  }
  return true;
}

inline bool Strip(const MirrorMask& mask, const BITMAP& background, const BITMAP& composed,
                  COLORREF colour) {
  if (!Usable(background, composed)) return false;
  const int width = composed.bmWidth;
  const int height = composed.bmHeight;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // One cell per pixel here: at height 480 the last row that can light is y = 226, mask row
      // 239.
      const bool lit = y + 13 < height / 2 && x < width / 2 && Lit(mask, x, y + 13);
      SetPixel(background, composed, x, y, lit, colour);
    }
  }
  return true;
}

}  // namespace reference
