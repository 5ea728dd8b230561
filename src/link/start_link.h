#pragma once
// The device thread's link: the hidden "DiskRead" window, the wait for the box, the start-up
// packets and the poll tick.

#include "platform/platform.h"

struct App;

// Does nothing; the hidden window answers it with 0.
inline constexpr UINT kDiskReadIdleMessage = 0x500;

LRESULT CALLBACK DiskReadWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The hidden window's class; a simulation passes a procedure that watches the ticks and
// hands every message on to DiskReadWndProc.
ATOM RegisterDiskReadClass(WNDPROC procedure = DiskReadWndProc);
// Creates the hidden window, waits for the box, sends the start-up packets and arms the poll
// timer. Returns the hidden window, or null when it could not be created. Without a box it
// does not return.
HWND StartLink(App& app);
