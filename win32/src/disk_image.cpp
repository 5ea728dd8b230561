/*
 * Turns sector transfers into reads and writes on one file handle, with INVALID_HANDLE_VALUE
 * meaning closed. Open must succeed before Read or Write does anything, and Close may be repeated.
 * Transfers share the handle's single file position, so two must not overlap.
 */
#include "disk_image.h"

bool DiskImage::Open() {
  // A second Open without a Close fails and leaves the first handle in use.
  if (file_ != INVALID_HANDLE_VALUE) return false;
  file_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

void DiskImage::Close() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

bool DiskImage::Seek(std::uint32_t start) {
  LARGE_INTEGER offset;
  // Widened before multiplying, as byte offsets beyond 4 GB do not fit in 32 bits.
  offset.QuadPart = static_cast<LONGLONG>(start) * kSectorSize;
  return SetFilePointerEx(file_, offset, nullptr, FILE_BEGIN) != FALSE;
}

bool DiskImage::Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
                     std::uint32_t* moved) {
  *moved = 0;
  const DWORD bytes = count * kSectorSize;
  if (file_ == INVALID_HANDLE_VALUE || buffer.size() < bytes || !Seek(start)) return false;
  DWORD done = 0;
  // Reaching the end of the file can succeed with fewer bytes; `*moved` tells how many.
  const BOOL ok = ReadFile(file_, buffer.data(), bytes, &done, nullptr);
  *moved = done;
  return ok != FALSE;
}

bool DiskImage::Write(std::uint32_t start, std::uint32_t count,
                      std::span<const std::uint8_t> buffer, std::uint32_t* moved) {
  *moved = 0;
  const DWORD bytes = count * kSectorSize;
  if (file_ == INVALID_HANDLE_VALUE || buffer.size() < bytes || !Seek(start)) return false;
  DWORD done = 0;
  const BOOL ok = WriteFile(file_, buffer.data(), bytes, &done, nullptr);
  *moved = done;
  return ok != FALSE;
}
