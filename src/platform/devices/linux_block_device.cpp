#include "platform/devices/linux_block_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The box identifies itself in this sector; the panel never writes to anything else.
constexpr std::uint32_t kBoxSignatureSector = 597;
constexpr char kBoxSignaturePrefix[] = "VARDELO000";
constexpr std::size_t kBoxSignaturePrefixLength = sizeof(kBoxSignaturePrefix) - 1;

}  // namespace

LinuxBlockDevice::LinuxBlockDevice(std::string path, bool direct_io)
    : path_(std::move(path)), direct_io_(direct_io) {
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
  const int base = O_RDWR | O_EXCL | O_CLOEXEC;
  direct_ok_ = false;
  if (direct_io_) {
    fd_ = OpenDescriptor(base | O_DIRECT);
    if (fd_ < 0 && errno != EINVAL) return false;
    // Direct transfers of single 512-byte sectors need a device that takes them.
    int logical_sector = 0;
    if (fd_ >= 0 && ioctl(fd_, BLKSSZGET, &logical_sector) == 0 &&
        logical_sector > static_cast<int>(kSectorSize)) {
      close(fd_);
      fd_ = -1;
    }
    direct_ok_ = fd_ >= 0;
  }
  if (fd_ < 0) {
    fd_ = OpenDescriptor(base | O_DSYNC);
    if (fd_ < 0) return false;
    if (!fallback_logged_) {
      fallback_logged_ = true;
      std::fprintf(stderr,
                   "%s: no direct I/O here; using synchronous writes and dropping "
                   "cached pages before each read\n",
                   path_.c_str());
    }
  }
  signature_seen_ = false;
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
  if (start <= kBoxSignatureSector && kBoxSignatureSector - start < count) {
    std::size_t at = static_cast<std::size_t>(kBoxSignatureSector - start) * kSectorSize;
    signature_seen_ =
        *moved >= at + kBoxSignaturePrefixLength &&
        std::memcmp(buffer.data() + at, kBoxSignaturePrefix, kBoxSignaturePrefixLength) == 0;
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
  for (std::uint32_t sector = 0; sector < count; sector += kBounceSectors) {
    std::uint32_t length = std::min(count - sector, kBounceSectors) * kSectorSize;
    std::uint32_t chunk_moved = 0;
    const std::uint8_t* in = buffer.data() + static_cast<std::size_t>(sector) * kSectorSize;
    bool ok = WriteChunk((static_cast<std::uint64_t>(start) + sector) * kSectorSize, length, in,
                         &chunk_moved);
    *moved += chunk_moved;
    if (!ok) return false;
  }
  return true;
}
