#pragma once
// The Win32 build's "DSK1:".."DSK5:" map: which block device each name opens. The app reaches
// it through CreateFileW, DeviceIoControl and CloseHandle (see win32/include/ce_names.h).

#include <memory>

#include "platform/devices/block_device.h"

inline constexpr int kFirstDeviceNumber = 1;
inline constexpr int kLastDeviceNumber = 5;

// Puts `device` behind "DSK<number>:"; false when the number is not 1 to 5.
bool MapDevice(int number, std::shared_ptr<BlockDevice> device);
