// CreateFileW, DeviceIoControl and the close of device handles, over the "DSK<n>:" map.

#include <cwchar>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "platform/devices/device_system.h"
#include "platform/devices/linux_block_device.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace {

// The index into DeviceSystem::devices for "DSK<n>:", or -1 for any other name.
int DeviceIndex(LPCWSTR name) {
  // The exact length makes the reads of name[3] and name[4] below valid, and it rejects "DSK12:".
  if (name == nullptr || std::wcslen(name) != 5) return -1;
  if (std::wcsncmp(name, L"DSK", 3) != 0 || name[4] != L':') return -1;
  // "DSK3:" gives number 3 and index 2. Only one digit is read, so kLastDeviceNumber cannot go
  // above 9 without a change here.
  int number = name[3] - L'0';
  if (number < kFirstDeviceNumber || number > kLastDeviceNumber) return -1;
  return number - kFirstDeviceNumber;
}

bool ValidNumber(int number) { return number >= kFirstDeviceNumber && number <= kLastDeviceNumber; }

// The device behind `handle`, or null. The copy keeps it alive through a transfer even if the
// handle is closed meanwhile; copying allocates nothing.
std::shared_ptr<BlockDevice> DeviceOf(HANDLE handle) {
  DeviceSystem& devices = *Sys().devices;
  std::lock_guard lock(devices.mutex);
  auto it = devices.handles.find(handle);
  if (it == devices.handles.end()) return nullptr;
  return it->second->device;
}

}  // namespace

DeviceSystem::~DeviceSystem() {
  // Takes no lock, so no other thread may still be using the devices at this point.
  for (auto& [handle, open] : handles) open->device->Close();
}

HANDLE CreateFileW(LPCWSTR name, DWORD /*access*/, DWORD /*share_mode*/,
                   SECURITY_ATTRIBUTES* /*security*/, DWORD creation, DWORD /*attributes*/,
                   HANDLE /*template_file*/) {
  // Only existing block devices are opened here, always read-write and exclusive; files go
  // through OpenPlatformFile.
  int index = DeviceIndex(name);
  if (index < 0 || creation != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
  DeviceSystem& devices = *Sys().devices;
  std::shared_ptr<BlockDevice> device;
  {
    // The lock is held only to copy the pointer. Open can wait on hardware and runs without it, so
    // calls on other devices are not held up.
    std::lock_guard lock(devices.mutex);
    device = devices.devices[index];
  }
  // Exclusive use rests on Open, which returns false for a device that is already open.
  if (!device || !device->Open()) return INVALID_HANDLE_VALUE;
  auto open = std::make_unique<DeviceSystem::OpenDevice>();
  open->device = std::move(device);
  // Taken before the move into the map. The object stays at the same heap address there, so the
  // handle remains valid when the map grows.
  HANDLE handle = open.get();
  std::lock_guard lock(devices.mutex);
  devices.handles.emplace(handle, std::move(open));
  return handle;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in_buffer, DWORD in_size,
                     LPVOID /*out_buffer*/, DWORD /*out_size*/, DWORD* returned,
                     OVERLAPPED* /*overlapped*/) {
  // Cleared first, so each early failure below reports 0 bytes.
  if (returned != nullptr) *returned = 0;
  if (code != DISK_IOCTL_READ && code != DISK_IOCTL_WRITE) return FALSE;
  if (in_buffer == nullptr || in_size != sizeof(SG_REQ)) return FALSE;
  const SG_REQ& request = *static_cast<const SG_REQ*>(in_buffer);
  const SG_BUF& buffer = request.sr_sglist[0];
  // Accepts exactly one buffer whose length matches the sector count: 8 sectors need 4096 bytes.
  // The product is formed in 64 bits, because 0x800000 sectors would wrap to 0 in 32 bits and
  // match an empty buffer.
  if (request.sr_num_sg != 1 || buffer.sb_buf == nullptr ||
      buffer.sb_len != static_cast<std::uint64_t>(request.sr_num_sec) * kSectorSize) {
    return FALSE;
  }
  std::shared_ptr<BlockDevice> block_device = DeviceOf(device);
  if (!block_device) return FALSE;
  std::uint32_t moved = 0;
  bool ok;
  if (code == DISK_IOCTL_READ) {
    ok = block_device->Read(request.sr_start, request.sr_num_sec,
                            std::span<std::uint8_t>(buffer.sb_buf, buffer.sb_len), &moved);
  } else {
    ok = block_device->Write(request.sr_start, request.sr_num_sec,
                             std::span<const std::uint8_t>(buffer.sb_buf, buffer.sb_len), &moved);
  }
  // Stored on failure too. A LinuxBlockDevice write of 8 sectors with only 5 left on the device
  // returns FALSE with 2560 bytes moved, while a read cut short by the end returns TRUE, so
  // callers must compare the count.
  if (returned != nullptr) *returned = moved;
  return ok ? TRUE : FALSE;
}

// Takes the entry out of the map under the lock and closes the device after releasing it. Of two
// threads closing the same handle, only one finds the entry; the other gets false.
bool CloseDeviceHandle(HANDLE handle) {
  std::unique_ptr<DeviceSystem::OpenDevice> open;
  {
    DeviceSystem& devices = *Sys().devices;
    std::lock_guard lock(devices.mutex);
    auto it = devices.handles.find(handle);
    if (it == devices.handles.end()) return false;
    open = std::move(it->second);
    devices.handles.erase(it);
  }
  open->device->Close();
  return true;
}

namespace host {

// A number out of range is ignored silently. A null device detaches the slot, and replacing a
// device leaves open handles on the old one, since they hold their own reference.
void RegisterBlockDevice(int number, std::shared_ptr<BlockDevice> device) {
  if (!ValidNumber(number)) return;
  DeviceSystem& devices = *Sys().devices;
  std::lock_guard lock(devices.mutex);
  devices.devices[number - kFirstDeviceNumber] = std::move(device);
}

bool MapBlockDevicePath(int number, const std::string& path, const WriteGuard& guard,
                        std::string* error) {
  if (!ValidNumber(number)) {
    // The range is spelled out in this text and must be changed together with the constants.
    if (error != nullptr) *error = "device number " + std::to_string(number) + " is not 1 to 5";
    return false;
  }
  std::string reason;
  // A path that does not exist yet passes, so a device can be mapped before it is plugged in.
  if (!LinuxBlockDevice::Usable(path, &reason)) {
    if (error != nullptr) *error = path + ": " + reason;
    return false;
  }
  RegisterBlockDevice(number, std::make_shared<LinuxBlockDevice>(path, guard));
  return true;
}

}  // namespace host
