#pragma once
// The mask drawn into the composed frame: at double size in the panel, or in the strip.
// Callers hold the app's composition mutex.

#include "app/mirror_mask.h"
#include "platform/platform.h"

struct App;

// The colours of a lit cell.
inline constexpr COLORREF kPanelMirrorColour = RGB(255, 20, 0);
inline constexpr COLORREF kBlueStripColour = RGB(0, 50, 255);

// The two looks of the panel's mirror (the solid-pixels setting): a dot in the top-left
// pixel of each 2 x 2 block, or the whole block.
enum class PixelLook { kDotted, kSolid };

// Both return true when they composed, false (and change nothing) when the frames are not
// usable. The compositors read the frames only through their BITMAP records. Given the mask
// rows that changed, they recompose only those when the composed frame holds a whole
// composition of the same mode and look (app.composition), and the whole frame otherwise.
bool ComposeFullPanel(App& app, MaskRows changed = MaskRows{});
bool ComposeStrip(App& app, MaskRows changed = MaskRows{});

// What the two above do, on explicit inputs: the mask over the background frame into the
// composed frame. Full panel: frame rows 14 on, the mask at double size with cell (c, r) at
// pixels x 2c to 2c + 1, y 2r + 3 to 2r + 4 (dotted: only the first of them). Strip: every
// row, cell (c, r) at pixel (c, r - 13) within the top-left quarter. With `rows`, only the
// frame rows of those mask rows are written; all of them (the default) writes the whole frame.
bool ComposeFullPanelFrame(const MirrorMask& mask, const BITMAP& background, const BITMAP& composed,
                           PixelLook look, MaskRows rows = MaskRows{});
bool ComposeStripFrame(const MirrorMask& mask, const BITMAP& background, const BITMAP& composed,
                       COLORREF colour, MaskRows rows = MaskRows{});
