#pragma once
// The 32 x 12 glow over the held button, drawn straight onto the window.

#include "platform/platform.h"

struct App;

void DrawPressedGlow(App& app, HDC dc);
void DrawReleasedGlow(App& app, HDC dc);  // then forgets the current button
