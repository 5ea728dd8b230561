// Serves an image held in memory as the one file of a FUSE mount and can fail or block the reads
// that cover one sector. The constructor mounts the folder and leaves a FUSE loop running on its
// own thread. The kernel's requests arrive there in static callbacks, which find their object
// through Of(). The callbacks and the test's thread share the read mode, the release flag and the
// counters, guarded by one mutex; the image is const and needs no lock.
#define FUSE_USE_VERSION 31
#include "box_probe/fuse_disk.h"

#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/image_file.h"

namespace {

constexpr char kFileName[] = "/disk";
constexpr off_t kSignatureOffset = 597 * 512;

}  // namespace

FuseDisk::FuseDisk(std::vector<std::uint8_t> image, SignatureReads signature_reads)
    : image_(std::move(image)), signature_reads_(signature_reads) {
  static int serial = 0;
  folder_ = std::filesystem::temp_directory_path() /
            ("panel-fuse-disk-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
  std::filesystem::create_directories(folder_);
  fuse_operations operations{};
  operations.getattr = GetAttributes;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  char program[] = "fuse-disk";
  char* argv[] = {program};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  // `this` becomes the context's private_data, which Of() casts back, so the object must stay at
  // its address while mounted.
  fuse* session = fuse_new(&args, &operations, sizeof(operations), this);
  fuse_opt_free_args(&args);  // fuse_new adds its own arguments to them
  if (session == nullptr) {
    error_ = "fuse_new failed";
    return;
  }
  // On failure fuse_ stays null, so mounted() is false and the destructor skips the unmounting.
  if (fuse_mount(session, folder_.c_str()) != 0) {
    error_ = "cannot mount a FUSE filesystem on " + folder_.string();
    fuse_destroy(session);
    return;
  }
  fuse_ = session;
  // Several threads: a held read must not keep the other requests waiting.
  loop_ = std::thread([session] { fuse_loop_mt(session, 0); });
}

FuseDisk::~FuseDisk() {
  // Held reads must go first: a worker still waiting in Read would keep the join below from
  // finishing.
  ReleaseHeldReads();
  if (fuse_ != nullptr) {
    fuse_exit(fuse_);
    fuse_unmount(fuse_);
    loop_.join();
    fuse_destroy(fuse_);
  }
  std::filesystem::remove(folder_);
}

int FuseDisk::failed_reads() {
  std::lock_guard lock(mutex_);
  return failed_reads_;
}

int FuseDisk::held_reads() {
  std::lock_guard lock(mutex_);
  return held_reads_;
}

int FuseDisk::writes() {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FuseDisk::ReleaseHeldReads() {
  std::lock_guard lock(mutex_);
  release_ = true;
  released_.notify_all();
}

void FuseDisk::SetSignatureReads(SignatureReads signature_reads) {
  std::lock_guard lock(mutex_);
  signature_reads_ = signature_reads;
}

FuseDisk& FuseDisk::Of() { return *static_cast<FuseDisk*>(fuse_get_context()->private_data); }

int FuseDisk::GetAttributes(const char* path, struct stat* info, fuse_file_info*) {
  *info = {};
  if (std::strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0755;
    info->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  info->st_mode = S_IFREG | 0644;
  info->st_nlink = 1;
  info->st_size = static_cast<off_t>(Of().image_.size());
  return 0;
}

int FuseDisk::Open(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kFileName) != 0) return -ENOENT;
  file->direct_io = 1;  // every read reaches Read
  return 0;
}

int FuseDisk::Read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info*) {
  FuseDisk& disk = Of();
  // True when the read covers the sector's first byte, 305664: 4096 bytes from 303104 do, a read
  // from 306176 does not.
  const bool signature = offset <= kSignatureOffset && kSignatureOffset < offset + off_t(size);
  std::unique_lock lock(disk.mutex_);
  if (signature && disk.signature_reads_ != SignatureReads::kServed) {
    if (disk.signature_reads_ == SignatureReads::kHeld && !disk.release_) {
      ++disk.held_reads_;
      // Waiting gives up the mutex, so held_reads() and other requests still get through. Once
      // woken, the read fails whatever the mode is by then.
      disk.released_.wait(lock, [&] { return disk.release_; });
      --disk.held_reads_;
    }
    ++disk.failed_reads_;
    return -EIO;
  }
  // A read over the end is cut short: 4096 bytes at 325632 of a 327680-byte image return 2048.
  const off_t end = std::min<off_t>(offset + off_t(size), off_t(disk.image_.size()));
  if (offset >= end) return 0;
  std::memcpy(buffer, disk.image_.data() + offset, std::size_t(end - offset));
  return static_cast<int>(end - offset);
}

int FuseDisk::Write(const char*, const char*, std::size_t, off_t, fuse_file_info*) {
  FuseDisk& disk = Of();
  std::lock_guard lock(disk.mutex_);
  // Open does not look at the access mode, so a write gets this far and is counted before it is
  // refused.
  ++disk.writes_;
  return -EROFS;
}

std::vector<std::uint8_t> BoxImage() { return BoxDiskBytes(640 * 512, "VARDELO0002"); }
