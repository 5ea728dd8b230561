#pragma once
// The main window's two drawing handlers.

#include "platform/platform.h"

struct App;

void PaintMainWindow(App& app, HWND window);  // WM_PAINT
void OnFrameReady(App& app, HWND window);     // message 0x503
