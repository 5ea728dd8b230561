// CreateFileW, DeviceIoControl and CloseHandle for the app in the Win32 build: "DSK<n>:" names
// and their handles are served from the map, everything else by the platform itself.

#include "device_map.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>

#include "ce_names.h"

// This file calls the platform's own functions under their names.
#undef CreateFileW
#undef DeviceIoControl
#undef CloseHandle

namespace {

// One open of a mapped device; its heap address doubles as the handle, so it must not move while
// the handle is in use. Its own reference keeps the device alive even when MapDevice puts another
// one in the slot.
struct OpenDevice {
  std::shared_ptr<BlockDevice> device;
};

struct Map {
  // Guards both members below. Open, Read, Write and Close on a device are called after it is
  // released, so a slow transfer does not hold up other handles.
  std::mutex mutex;
  std::shared_ptr<BlockDevice> devices[kLastDeviceNumber - kFirstDeviceNumber + 1];
  // The address of each entry is the handle CreateFileW gave out.
  std::unordered_map<HANDLE, std::unique_ptr<OpenDevice>> handles;
};

Map& TheMap() {
  static Map map;
  return map;
}

// The index into Map::devices for "DSK<n>:", or -1 for any other name.
int DeviceIndex(LPCWSTR name) {
  // Exactly five characters, so "DSK10:" is not a mapped name and goes to the platform, as a null
  // name does.
  if (name == nullptr || std::wcslen(name) != 5) return -1;
  if (std::wcsncmp(name, L"DSK", 3) != 0 || name[4] != L':') return -1;
  // L'3' gives 3 and so index 2; a character that is no digit falls outside the range, as L'A'
  // gives 17.
  int number = name[3] - L'0';
  if (number < kFirstDeviceNumber || number > kLastDeviceNumber) return -1;
  return number - kFirstDeviceNumber;
}

// Returns a counted reference, not a bare pointer, so a device stays alive through a transfer even
// if another thread closes the handle meanwhile. Null means the handle is not from the map.
std::shared_ptr<BlockDevice> DeviceOf(HANDLE handle) {
  Map& map = TheMap();
  std::lock_guard lock(map.mutex);
  auto it = map.handles.find(handle);
  return it == map.handles.end() ? nullptr : it->second->device;
}

}  // namespace

bool MapDevice(int number, std::shared_ptr<BlockDevice> device) {
  if (number < kFirstDeviceNumber || number > kLastDeviceNumber) return false;
  Map& map = TheMap();
  std::lock_guard lock(map.mutex);
  map.devices[number - kFirstDeviceNumber] = std::move(device);
  return true;
}

HANDLE DeviceMapCreateFileW(LPCWSTR name, DWORD access, DWORD share_mode,
                            LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD attributes,
                            HANDLE template_file) {
  int index = DeviceIndex(name);
  if (index < 0) {
    return CreateFileW(name, access, share_mode, security, creation, attributes, template_file);
  }
  Map& map = TheMap();
  std::shared_ptr<BlockDevice> device;
  {
    std::lock_guard lock(map.mutex);
    device = map.devices[index];
  }
  // The order matters: Open is tried only once the slot is filled and the creation mode fits. A
  // refused Open gives the same error as an empty slot.
  if (!device || creation != OPEN_EXISTING || !device->Open()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto open = std::make_unique<OpenDevice>();
  open->device = std::move(device);
  // Taken before the move below, which leaves `open` empty.
  HANDLE handle = open.get();
  std::lock_guard lock(map.mutex);
  map.handles.emplace(handle, std::move(open));
  return handle;
}

BOOL DeviceMapDeviceIoControl(HANDLE device, DWORD code, LPVOID in_buffer, DWORD in_size,
                              LPVOID out_buffer, DWORD out_size, LPDWORD returned,
                              LPOVERLAPPED overlapped) {
  std::shared_ptr<BlockDevice> block_device = DeviceOf(device);
  if (!block_device) {
    return DeviceIoControl(device, code, in_buffer, in_size, out_buffer, out_size, returned,
                           overlapped);
  }
  if (returned != nullptr) *returned = 0;
  if (code != DISK_IOCTL_READ && code != DISK_IOCTL_WRITE) return FALSE;
  if (in_buffer == nullptr || in_size != sizeof(SG_REQ)) return FALSE;
  const SG_REQ& request = *static_cast<const SG_REQ*>(in_buffer);
  const SG_BUF& buffer = request.sr_sglist[0];
  // The product is formed in 64 bits so that a huge sector count cannot wrap round to match a
  // short buffer: with 512-byte sectors, 0x800000 of them would come to 0 in 32 bits.
  if (request.sr_num_sg != 1 || buffer.sb_buf == nullptr ||
      buffer.sb_len != static_cast<std::uint64_t>(request.sr_num_sec) * kSectorSize) {
    return FALSE;
  }
  std::uint32_t moved = 0;
  bool ok;
  if (code == DISK_IOCTL_READ) {
    ok = block_device->Read(request.sr_start, request.sr_num_sec,
                            std::span<std::uint8_t>(buffer.sb_buf, buffer.sb_len), &moved);
  } else {
    ok = block_device->Write(request.sr_start, request.sr_num_sec,
                             std::span<const std::uint8_t>(buffer.sb_buf, buffer.sb_len), &moved);
  }
  // Set on failure too, so the caller can see a partial transfer.
  if (returned != nullptr) *returned = moved;
  return ok ? TRUE : FALSE;
}

BOOL DeviceMapCloseHandle(HANDLE handle) {
  std::unique_ptr<OpenDevice> open;
  {
    Map& map = TheMap();
    std::lock_guard lock(map.mutex);
    auto it = map.handles.find(handle);
    if (it == map.handles.end()) return CloseHandle(handle);
    // The entry leaves the map before Close runs, but is freed only on return, so no new handle
    // can get the same address until the device is closed.
    open = std::move(it->second);
    map.handles.erase(it);
  }
  open->device->Close();
  return TRUE;
}
