#pragma once
// A Linux block device or file behind a "DSK<n>:" name. Opened read-write, exclusive and
// uncached, so every read of the mailbox sector reaches the device and nobody else writes to
// it meanwhile. A block device must have 512-byte logical sectors, as the box has; a file
// stands for a device of its size and never grows.

#include <cstdint>
#include <span>
#include <string>

#include "platform/devices/block_device.h"

struct statx;

class LinuxBlockDevice : public BlockDevice {
 public:
  // Written to only as `guard` allows. `direct_io` false makes a regular file behave as on a
  // filesystem without O_DIRECT: the fallback at once. A block device is always opened
  // uncached.
  LinuxBlockDevice(std::string path, WriteGuard guard, bool direct_io = true);
  ~LinuxBlockDevice() override;
  LinuxBlockDevice(const LinuxBlockDevice&) = delete;
  LinuxBlockDevice& operator=(const LinuxBlockDevice&) = delete;

  // Whether `path` could be opened: a block device, a regular file, or nothing yet (a box
  // that is not plugged in).
  static bool Usable(const std::string& path, std::string* reason);

  bool Open() override;
  void Close() override;
  bool Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
            std::uint32_t* moved) override;
  // Refused until a read of the guard's sector through this open returned the guard's
  // prefix: nothing else is ever written to. Sectors past the end of the device are
  // not written and the write fails, as on a real device.
  bool Write(std::uint32_t start, std::uint32_t count, std::span<const std::uint8_t> buffer,
             std::uint32_t* moved) override;

  // True while open with O_DIRECT; false when a file uses buffered I/O.
  bool DirectIo() const { return direct_ok_; }

 private:
  static constexpr std::uint32_t kBounceSectors = 16;
  static constexpr std::uint32_t kBounceAlignment = 4096;

  // The two kinds of Open. A block device with other than 512-byte sectors is refused, with
  // one line on stderr.
  bool OpenBlockDevice();
  bool OpenRegularFile(const struct statx& info);
  // Opens the descriptor with `flags`, takes the exclusive lock; -1 on failure (errno set).
  int OpenDescriptor(int flags);
  // Moves `length` bytes at `offset` through the bounce buffer; false on an I/O error.
  bool ReadChunk(std::uint64_t offset, std::uint32_t length, std::uint8_t* out,
                 std::uint32_t* moved);
  bool WriteChunk(std::uint64_t offset, std::uint32_t length, const std::uint8_t* in,
                  std::uint32_t* moved);

  std::string path_;
  WriteGuard guard_;
  bool direct_io_;
  int fd_ = -1;
  bool direct_ok_ = false;
  bool signature_seen_ = false;
  std::uint64_t device_sectors_ = 0;  // the size at the open; writes stop there
  bool fallback_logged_ = false;      // said once per device, not at every reconnect
  bool refusal_logged_ = false;       // said once until the device opens again
  std::uint8_t* bounce_ = nullptr;    // kBounceSectors sectors, allocated once
};
