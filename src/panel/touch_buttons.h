#pragma once
// Touches on the panel: factory buttons become touch press and release packets; the local
// cells toggle settings, switch the display mode, give the screen away or end the program.

#include "platform/platform.h"

struct App;

inline constexpr UINT_PTR kTouchRepeatTimer = 3;
inline constexpr UINT kTouchRepeatMs = 270;

// Runs the button table on the stored touch point (full-panel mode only).
void TouchHitTest(App& app, HDC dc);
void OnTouchDown(App& app, LPARAM point);
void OnTouchUp(App& app, LPARAM point);
void OnTouchRepeatTimer(App& app);
