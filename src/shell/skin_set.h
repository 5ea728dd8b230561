#pragma once
// Loading the skin bitmaps at start-up.

#include "app/skin_set.h"
#include "platform/platform.h"

// Loads the twelve members for `window` from `module`; stops at the first missing bitmap
// with the "Error in Load Bitmap !" message box. True when all twelve loaded.
bool LoadSkinSet(SkinSet& skin, HWND window, HINSTANCE module);
