#pragma once
// The control panel picture and the press glows that are drawn over its buttons.

#include <vector>

#include "image.h"
#include "text.h"

// A glow strip: two 32 x 12 frames side by side, the lit glow at x 0 and, at x 32, exactly what
// the panel shows at every place the strip is drawn.
struct GlowStrip {
  int resource = 0;
  std::vector<PointF> places;  // top-left corners on the panel
  Image pixels{64, 12};
};

struct PanelSkin {
  Image panel{800, 480};
  std::vector<GlowStrip> glows;  // resources 190, 191, 192 and 194
};

PanelSkin DrawPanelSkin(const Font& label_font);
// True when each strip's released frame equals the panel at every one of its places.
bool GlowPlacesMatch(const PanelSkin& skin);
