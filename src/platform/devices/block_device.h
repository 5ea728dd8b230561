#pragma once
// A block device that CreateFileW can open by "DSK<n>:" name: the simulated box, or a Linux
// block device or file given on the command line. Whole 512-byte sectors only.

#include <cstdint>
#include <span>

inline constexpr std::uint32_t kSectorSize = 512;

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  // Opens the device for exclusive reading and writing; false when it is absent, unplugged
  // or already open.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // Transfers `count` sectors from `start`. `*moved` receives the bytes really moved; false
  // on an I/O error (a device that went away fails too).
  virtual bool Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
                    std::uint32_t* moved) = 0;
  virtual bool Write(std::uint32_t start, std::uint32_t count, std::span<const std::uint8_t> buffer,
                     std::uint32_t* moved) = 0;
};
