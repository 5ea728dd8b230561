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
// usable. The compositors read the frames only through their BITMAP records.
bool ComposeFullPanel(App& app);
bool ComposeStrip(App& app);

// What the two above do, on explicit inputs: the mask over the background frame into the
// composed frame. Full panel: frame rows 14 on, the mask at double size with cell (c, r) at
// pixels x 2c to 2c + 1, y 2r + 3 to 2r + 4 (dotted: only the first of them). Strip: every
// row, cell (c, r) at pixel (c, r - 13) within the top-left quarter.
bool ComposeFullPanelFrame(const MirrorMask& mask, const BITMAP& background, const BITMAP& composed,
                           PixelLook look);
bool ComposeStripFrame(const MirrorMask& mask, const BITMAP& background, const BITMAP& composed,
                       COLORREF colour);
