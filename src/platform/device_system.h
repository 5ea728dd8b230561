#pragma once
// Block devices by "DSK<n>:" name and the handles CreateFileW gives out for them.

#include "platform/win_types.h"

// Closes a device handle; false when `handle` is not one. CloseHandle passes every handle
// that is not a thread's here.
bool CloseDeviceHandle(HANDLE handle);
