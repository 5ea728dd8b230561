// Draws the panel's skin and writes it into a resource folder:
//   skin_generator <res folder>
// Every run writes byte-identical files, so regenerated bitmaps only differ in git when the
// drawing code changed.

#include <cstdio>
#include <string>

#include "bmp_writer.h"
#include "car_picture.h"
#include "panel_skin.h"
#include "small_bitmaps.h"
#include "text.h"

// Exits with 2 for wrong arguments and 1 when the skin is inconsistent or a file cannot be
// written. The bitmaps and icons folders must already exist, because opening a file for writing
// does not create them.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <res folder>\n", argv[0]);
    return 2;
  }
  const std::string bitmaps = std::string(argv[1]) + "/bitmaps/";
  Font bold("Liberation Sans:bold");

  PanelSkin skin = DrawPanelSkin(bold);
  // Checked before the first write, so an inconsistent skin leaves the existing bitmaps untouched.
  if (!GlowPlacesMatch(skin)) {
    std::fprintf(stderr, "skin_generator: a glow strip does not match all its places\n");
    return 1;
  }
  bool ok = WriteBmp24(bitmaps + "218.bmp", skin.panel);
  for (const GlowStrip& glow : skin.glows) {
    // The writer is called before ok is tested; with the operands swapped, one failure would skip
    // the remaining files. As it stands, each file is attempted and a single failure still decides
    // the exit code.
    ok = WriteBmp24(bitmaps + std::to_string(glow.resource) + ".bmp", glow.pixels) && ok;
  }
  ok = WriteBmp24(bitmaps + "212.bmp", DrawUsbIndicator(bold)) && ok;
  ok = WriteBmp24(bitmaps + "211.bmp", DrawAuxIndicator(bold)) && ok;
  ok = WriteBmp24(bitmaps + "210.bmp", DrawTimerLabels(bold)) && ok;
  ok = WriteBmp24(bitmaps + "213.bmp", DrawCarPicture()) && ok;
  ok = WriteBmp8(bitmaps + "214.bmp", DrawVersionLabel(bold), VersionLabelPalette()) && ok;
  ok = WriteBmp24(bitmaps + "217.bmp", DrawStatusBox()) && ok;
  ok = WriteBmp16(bitmaps + "189.bmp", DrawLaunchBanner(bold)) && ok;
  ok = WriteBmp8(bitmaps + "216.bmp", DrawStripTexture(), StripTexturePalette()) && ok;
  ok = WriteBmp24(std::string(argv[1]) + "/icons/101.bmp", DrawIcon()) && ok;
  if (!ok) {
    std::fprintf(stderr, "skin_generator: cannot write into %s\n", bitmaps.c_str());
    return 1;
  }
  return 0;
}
