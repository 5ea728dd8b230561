#include "platform/devices/linux_block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/system/journal.h"

namespace {

// Read-write and exclusive; programs the panel starts do not inherit the descriptor.
constexpr int kOpenFlags = O_RDWR | O_EXCL | O_CLOEXEC;

}  // namespace

LinuxBlockDevice::LinuxBlockDevice(std::string path, WriteGuard guard, bool direct_io)
    : path_(std::move(path)), guard_(std::move(guard)), direct_io_(direct_io) {
  bounce_ = static_cast<std::uint8_t*>(
      std::aligned_alloc(kBounceAlignment, kBounceSectors * kSectorSize));
}

LinuxBlockDevice::~LinuxBlockDevice() {
  Close();
  std::free(bounce_);
}

bool LinuxBlockDevice::Usable(const std::string& path, std::string* reason) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // A box's device node appears only once it is plugged in; until then opens just fail.
    if (errno == ENOENT) return true;
    *reason = std::strerror(errno);
    return false;
  }
  if (!S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode)) {
    *reason = "neither a block device nor a regular file";
    return false;
  }
  return true;
}

int LinuxBlockDevice::OpenDescriptor(int flags) {
  int fd = open(path_.c_str(), flags);
  if (fd < 0) return -1;
  // O_EXCL keeps others off a block device; the lock also covers regular files and a second
  // open of the same path in this process.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool LinuxBlockDevice::Open() {
  if (fd_ >= 0 || bounce_ == nullptr) return false;
  struct statx info {};
  if (statx(AT_FDCWD, path_.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_DIOALIGN, &info) != 0) {
    return false;  // not plugged in (yet)
  }
  signature_seen_ = false;
  direct_ok_ = false;
  return S_ISBLK(info.stx_mode) ? OpenBlockDevice() : OpenRegularFile(info);
}

bool LinuxBlockDevice::OpenBlockDevice() {
  // Always uncached: a block device's page cache would hide what the box writes.
  fd_ = OpenDescriptor(kOpenFlags | O_DIRECT);
  if (fd_ < 0) return false;
  // The box speaks 512-byte sectors. With larger logical sectors a one-sector transfer cannot
  // reach the device uncached, and a write would rewrite the neighbouring sectors.
  int logical_sector = 0;
  std::uint64_t bytes = 0;
  if (ioctl(fd_, BLKSSZGET, &logical_sector) != 0 || ioctl(fd_, BLKGETSIZE64, &bytes) != 0 ||
      logical_sector != static_cast<int>(kSectorSize)) {
    if (!refusal_logged_) {
      refusal_logged_ = true;
      JournalLine(
          "%s: logical sectors of %d bytes, but the box has 512-byte sectors; "
          "the device is not used and never written",
          path_.c_str(), logical_sector);
    }
    Close();
    return false;
  }
  refusal_logged_ = false;
  direct_ok_ = true;
  device_sectors_ = bytes / kSectorSize;
  return true;
}

bool LinuxBlockDevice::OpenRegularFile(const struct statx& info) {
  // A regular file is coherent through the page cache too, so buffered I/O is the fallback
  // where direct transfers of single sectors are not possible.
  const bool alignment_known = (info.stx_mask & STATX_DIOALIGN) != 0;
  const bool direct_possible = !alignment_known || (info.stx_dio_offset_align != 0 &&
                                                    info.stx_dio_offset_align <= kSectorSize &&
                                                    info.stx_dio_mem_align <= kBounceAlignment);
  if (direct_io_ && direct_possible) {
    fd_ = OpenDescriptor(kOpenFlags | O_DIRECT);
    if (fd_ < 0 && errno != EINVAL) return false;
    direct_ok_ = fd_ >= 0;
  }
  if (fd_ < 0) {
    fd_ = OpenDescriptor(kOpenFlags | O_DSYNC);
    if (fd_ < 0) return false;
    if (!fallback_logged_) {
      fallback_logged_ = true;
      if (direct_io_ && alignment_known && info.stx_dio_offset_align > kSectorSize) {
        JournalLine("%s: direct I/O here needs %u-byte alignment; using synchronous buffered I/O",
                    path_.c_str(), info.stx_dio_offset_align);
      } else {
        JournalLine(
            "%s: no direct I/O here; using synchronous writes and dropping cached pages before "
            "each read",
            path_.c_str());
      }
    }
  }
  // A file stands for a device of its size at the open: it never grows.
  device_sectors_ = info.stx_size / kSectorSize;
  return true;
}

void LinuxBlockDevice::Close() {
  if (fd_ < 0) return;
  close(fd_);  // releases the lock too
  fd_ = -1;
  signature_seen_ = false;
}

bool LinuxBlockDevice::ReadChunk(std::uint64_t offset, std::uint32_t length, std::uint8_t* out,
                                 std::uint32_t* moved) {
  if (!direct_ok_) posix_fadvise(fd_, static_cast<off_t>(offset), length, POSIX_FADV_DONTNEED);
  std::uint32_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd_, bounce_ + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::uint32_t>(n);
    // End of the device or file; a partial sector cannot be continued directly.
    if (n == 0 || n % kSectorSize != 0) break;
  }
  std::memcpy(out, bounce_, done);
  *moved = done;
  return true;
}

bool LinuxBlockDevice::WriteChunk(std::uint64_t offset, std::uint32_t length,
                                  const std::uint8_t* in, std::uint32_t* moved) {
  std::memcpy(bounce_, in, length);
  std::uint32_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd_, bounce_ + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::uint32_t>(n);
    if (n == 0 || n % kSectorSize != 0) break;
  }
  *moved = done;
  return done == length;
}

bool LinuxBlockDevice::Read(std::uint32_t start, std::uint32_t count,
                            std::span<std::uint8_t> buffer, std::uint32_t* moved) {
  *moved = 0;
  if (fd_ < 0 || buffer.size() < static_cast<std::size_t>(count) * kSectorSize) return false;
  for (std::uint32_t sector = 0; sector < count; sector += kBounceSectors) {
    std::uint32_t length = std::min(count - sector, kBounceSectors) * kSectorSize;
    std::uint32_t chunk_moved = 0;
    std::uint8_t* out = buffer.data() + static_cast<std::size_t>(sector) * kSectorSize;
    if (!ReadChunk((static_cast<std::uint64_t>(start) + sector) * kSectorSize, length, out,
                   &chunk_moved)) {
      return false;
    }
    *moved += chunk_moved;
    if (chunk_moved < length) break;
  }
  if (start <= guard_.sector && guard_.sector - start < count) {
    const std::size_t at = static_cast<std::size_t>(guard_.sector - start) * kSectorSize;
    signature_seen_ =
        !guard_.prefix.empty() && *moved >= at + guard_.prefix.size() &&
        std::memcmp(buffer.data() + at, guard_.prefix.data(), guard_.prefix.size()) == 0;
  }
  return true;
}

bool LinuxBlockDevice::Write(std::uint32_t start, std::uint32_t count,
                             std::span<const std::uint8_t> buffer, std::uint32_t* moved) {
  *moved = 0;
  if (fd_ < 0 || buffer.size() < static_cast<std::size_t>(count) * kSectorSize) return false;
  if (!signature_seen_) {
    errno = EPERM;
    return false;
  }
  // As on a real device, the sectors past the end are not written and the write fails.
  const std::uint32_t inside =
      start >= device_sectors_
          ? 0
          : static_cast<std::uint32_t>(std::min<std::uint64_t>(count, device_sectors_ - start));
  for (std::uint32_t sector = 0; sector < inside; sector += kBounceSectors) {
    std::uint32_t length = std::min(inside - sector, kBounceSectors) * kSectorSize;
    std::uint32_t chunk_moved = 0;
    const std::uint8_t* in = buffer.data() + static_cast<std::size_t>(sector) * kSectorSize;
    bool ok = WriteChunk((static_cast<std::uint64_t>(start) + sector) * kSectorSize, length, in,
                         &chunk_moved);
    *moved += chunk_moved;
    if (!ok) return false;
  }
  if (inside < count) {
    errno = ENOSPC;
    return false;
  }
  return true;
}
