/*
 * Serves one in-memory image as a FUSE file and records the writes and flushes sent to it. The
 * callbacks run on the loop thread and reach their RecordingDisk through FUSE's private data,
 * while recording is started and stopped from outside that thread. mutex_ guards the image, the
 * recording flag and the event list between the two. The size is fixed at construction, so it is
 * read without the lock.
 */
#include "crash/recording_disk.h"

#define FUSE_USE_VERSION 35
#include <fuse.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace crash {
namespace {

constexpr char kFileName[] = "disk";

// The pointer is the `this` given to fuse_new; the context holds only while a callback runs.
RecordingDisk& Disk() { return *static_cast<RecordingDisk*>(fuse_get_context()->private_data); }

bool IsDiskFile(const char* path) {
  return path[0] == '/' && std::strcmp(path + 1, kFileName) == 0;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
  std::memset(status, 0, sizeof(*status));
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0700;
    status->st_nlink = 2;
    return 0;
  }
  if (!IsDiskFile(path)) return -ENOENT;
  status->st_mode = S_IFREG | 0600;
  status->st_nlink = 1;
  status->st_size = static_cast<off_t>(Disk().size());
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kFileName, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int Open(const char* path, fuse_file_info* info) {
  if (!IsDiskFile(path)) return -ENOENT;
  // Past the page cache: each write of the loop device reaches us as it is sent.
  info->direct_io = 1;
  return 0;
}

int ReadFile(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  return Disk().Read(buffer, size, static_cast<std::uint64_t>(offset));
}

int WriteFile(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
  return Disk().Write(buffer, size, static_cast<std::uint64_t>(offset));
}

int Fsync(const char*, int, fuse_file_info*) {
  Disk().Flush();
  return 0;
}

// The disk cannot grow or shrink: a truncate to its present size succeeds and changes nothing, any
// other size is refused.
int Truncate(const char*, off_t size, fuse_file_info*) {
  return static_cast<std::size_t>(size) == Disk().size() ? 0 : -EPERM;
}

fuse_operations Operations() {
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = ReadFile;
  operations.write = WriteFile;
  operations.fsync = Fsync;
  operations.truncate = Truncate;
  return operations;
}

}  // namespace

RecordingDisk::RecordingDisk(std::vector<std::uint8_t> image,
                             const std::filesystem::path& mount_dir)
    : mount_dir_(mount_dir), size_(image.size()), image_(std::move(image)) {
  std::filesystem::create_directories(mount_dir_);
  // One thread serves the requests, so they are taken in the order the kernel sent them.
  const char* argv[] = {"recording-disk", "-o", "default_permissions"};
  fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
  const fuse_operations operations = Operations();
  fuse_ = fuse_new(&args, &operations, sizeof(operations), this);
  fuse_opt_free_args(&args);
  if (fuse_ == nullptr || fuse_mount(fuse_, mount_dir_.c_str()) != 0) {
    if (fuse_ != nullptr) fuse_destroy(fuse_);
    throw std::runtime_error("cannot mount the recording disk on " + mount_dir_.string() +
                             " (FUSE: is /dev/fuse there, and are we root?)");
  }
  // Started last, once nothing above can throw: a std::thread destroyed while still joinable ends
  // the program.
  loop_ = std::thread([this] { fuse_loop(fuse_); });
}

RecordingDisk::~RecordingDisk() {
  // fuse_exit only sets a flag, which a loop waiting for a request does not see; the unmount makes
  // that wait return. The join comes before fuse_destroy because the loop uses fuse_ until it
  // ends.
  fuse_exit(fuse_);
  fuse_unmount(fuse_);
  loop_.join();
  fuse_destroy(fuse_);
}

std::vector<std::uint8_t> RecordingDisk::StartRecording() {
  // One lock covers the copy and the switch, so a write is either in the returned image or in the
  // events, never in both or neither.
  std::lock_guard lock(mutex_);
  events_.clear();
  recording_ = true;
  return image_;
}

std::vector<DiskEvent> RecordingDisk::StopRecording() {
  std::lock_guard lock(mutex_);
  recording_ = false;
  return std::move(events_);
}

int RecordingDisk::Read(char* buffer, std::size_t size, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  if (offset >= size_) return 0;
  // Cut at the end of the disk: with 1000 bytes, a read of 512 at 600 returns 400.
  const std::size_t count = std::min<std::size_t>(size, size_ - offset);
  std::memcpy(buffer, image_.data() + offset, count);
  return static_cast<int>(count);
}

int RecordingDisk::Write(const char* buffer, std::size_t size, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  // Refused whole, unlike a read: with 1000 bytes, 512 at 600 would end at 1112, so neither the
  // image nor the events change.
  if (offset + size > size_) return -ENOSPC;
  std::memcpy(image_.data() + offset, buffer, size);
  if (recording_) {
    events_.push_back({false, offset, std::vector<std::uint8_t>(buffer, buffer + size)});
  }
  return static_cast<int>(size);
}

void RecordingDisk::Flush() {
  std::lock_guard lock(mutex_);
  if (recording_) events_.push_back({true, 0, {}});
}

}  // namespace crash
