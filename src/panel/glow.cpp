/*
 * Copies one 32 x 12 frame of the current button's glow strip to the given context, from x 0 when
 * pressed or x 32 when released.
 */
#include "panel/glow.h"

#include "app/app.h"
#include "panel/button_table.h"

namespace {

constexpr int kGlowWidth = 32;
constexpr int kGlowHeight = 12;
constexpr int kPressedFrameX = 0;
constexpr int kReleasedFrameX = 32;

void DrawGlowFrame(App& app, HDC dc, int frame_x) {
  const ButtonArea* area = GlowOf(app.panel.current_button);
  if (area == nullptr) return;
  BitBlt(dc, area->glow_x, area->glow_y, kGlowWidth, kGlowHeight, app.skin.Member(area->glow_strip),
         frame_x, 0, SRCCOPY);
}

}  // namespace

void DrawPressedGlow(App& app, HDC dc) { DrawGlowFrame(app, dc, kPressedFrameX); }

void DrawReleasedGlow(App& app, HDC dc) {
  DrawGlowFrame(app, dc, kReleasedFrameX);
  // Cleared only after the drawing, because DrawGlowFrame finds the area by this number.
  app.panel.current_button = 0;
}
