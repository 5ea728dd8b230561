#pragma once
// Block devices by "DSK<n>:" name and the handles CreateFileW gives out for them.

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/devices/block_device.h"
#include "platform/win_types.h"

inline constexpr int kFirstDeviceNumber = 1;
inline constexpr int kLastDeviceNumber = 5;

struct DeviceSystem {
  DeviceSystem() = default;
  // Closes every device that is still open, so files and the simulated box are released.
  ~DeviceSystem();
  DeviceSystem(const DeviceSystem&) = delete;
  DeviceSystem& operator=(const DeviceSystem&) = delete;

  // One open device. Its address is the handle CreateFileW returns.
  struct OpenDevice {
    std::shared_ptr<BlockDevice> device;
  };

  std::mutex mutex;
  // "DSK1:" at index 0 to "DSK5:" at index 4; empty where no device is attached.
  std::shared_ptr<BlockDevice> devices[kLastDeviceNumber - kFirstDeviceNumber + 1];
  std::unordered_map<HANDLE, std::unique_ptr<OpenDevice>> handles;
};

// Closes a device handle; false when `handle` is not one. CloseHandle passes every handle
// that is not a thread's here.
bool CloseDeviceHandle(HANDLE handle);
