#pragma once
// BMP files as the resource loader reads them: BITMAPFILEHEADER, BITMAPINFOHEADER (BI_RGB), a
// palette for 8-bit pictures, then bottom-up rows padded to four bytes.

#include <array>
#include <string>
#include <vector>

#include "image.h"

// Each writer returns false when the file cannot be written.
bool WriteBmp24(const std::string& path, const Image& image);
// 5-5-5 with the top bit clear, as BI_RGB defines 16-bit pixels.
bool WriteBmp16(const std::string& path, const Image& image);

struct Palette {
  std::array<Color, 256> colors;
};
// Every pixel takes the nearest palette colour.
bool WriteBmp8(const std::string& path, const Image& image, const Palette& palette);
