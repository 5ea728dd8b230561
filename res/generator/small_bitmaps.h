#pragma once
// The skin's small pictures: indicators, labels, the status box, the start-up banner, the
// strip texture and the program icon.

#include "bmp_writer.h"
#include "image.h"
#include "text.h"

Image DrawUsbIndicator(const Font& font);  // 212
Image DrawAuxIndicator(const Font& font);  // 211
Image DrawTimerLabels(const Font& font);   // 210
Image DrawVersionLabel(const Font& font);  // 214, 8-bit
Image DrawStatusBox();                     // 217
Image DrawLaunchBanner(const Font& font);  // 189, 16-bit
Image DrawStripTexture();                  // 216, 8-bit
Image DrawIcon();                          // icon 101

// Palettes of the 8-bit pictures.
Palette VersionLabelPalette();
Palette StripTexturePalette();
