#pragma once
// The device thread's frame: the hidden window's class, the link start-up, the start-up
// report and the thread's own message loop.

#include "platform/platform.h"

// `param` is the App.
DWORD WINAPI DeviceThreadEntry(LPVOID param);
