#pragma once
// What the drawing code needs from the window manager: each top-level window's backing
// surface (32-bit, top-down, the window's size) and the lock that guards all of them
// against the screen compositor on another thread.

#include <mutex>

#include "platform/surface.h"
#include "platform/win_types.h"

std::mutex& ScreenMutex();
// The window's backing surface, or null for an unknown window. Call with ScreenMutex held.
Surface* WindowSurfaceLocked(HWND hwnd);
// Tells the screen that the pixels of `changed` (window coordinates) of the window's surface
// changed. Only what shows on screen counts: nothing for a hidden window or a covered area.
// Call without ScreenMutex held.
void NotifyWindowDrawn(HWND hwnd, const RECT& changed);
