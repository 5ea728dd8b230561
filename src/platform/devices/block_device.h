#pragma once
// A block device that CreateFileW can open by "DSK<n>:" name: the simulated box, or a Linux
// block device or file given on the command line. Whole 512-byte sectors only.

#include <cstdint>
#include <span>
#include <string>

inline constexpr std::uint32_t kSectorSize = 512;

// What a disk must show before it may be written to: `prefix` at the start of sector `sector`,
// read through the same open. The program names it (the box's signature); a disk that does
// not show it is never written to.
struct WriteGuard {
  std::uint32_t sector = 0;
  std::string prefix;
};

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
