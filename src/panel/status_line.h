#pragma once
// The date line under the display window and the big standby clock.

#include "app/status_line.h"
#include "platform/platform.h"

struct App;
// Draws the status text into `dc` (the BackBuffer's): form 1 the date line, any other value
// the big clock.
void DrawStatusText(App& app, HDC dc, int form);

// The text of `form` for `time`, into `out` (kStatusTextChars wide characters).
void FormatStatusText(const SYSTEMTIME& time, int form, wchar_t* out);
