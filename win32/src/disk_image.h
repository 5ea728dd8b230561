#pragma once
// A disk-image file as a block device for the Win32 build: opened exclusively and without the
// system's cache (FILE_FLAG_NO_BUFFERING), so every mailbox read reaches the file. Transfers
// seek and then ReadFile or WriteFile straight into the caller's sector-aligned buffer.

#include <windows.h>

#include <string>

#include "platform/devices/block_device.h"

class DiskImage : public BlockDevice {
 public:
  explicit DiskImage(std::wstring path) : path_(std::move(path)) {}
  ~DiskImage() override { Close(); }

  bool Open() override;
  void Close() override;
  bool Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
            std::uint32_t* moved) override;
  bool Write(std::uint32_t start, std::uint32_t count, std::span<const std::uint8_t> buffer,
             std::uint32_t* moved) override;

 private:
  bool Seek(std::uint32_t start);

  const std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};
