#pragma once
// A disk image that records what is written to it: one file, "disk", served from memory by a
// FUSE file system of our own with direct I/O, so every write and every flush the kernel
// sends to a loop device over that file arrives here, in order (a loop device passes its
// flushes on as fsync of its backing file).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

struct fuse;

namespace crash {

// One thing the disk was sent: a write of `data` at `offset`, or a flush (empty data).
struct DiskEvent {
  bool flush = false;
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> data;
};

class RecordingDisk {
 public:
  // Serves `image` as `mount_dir`/disk until destroyed. Throws std::runtime_error when the
  // FUSE file system cannot be mounted.
  RecordingDisk(std::vector<std::uint8_t> image, const std::filesystem::path& mount_dir);
  ~RecordingDisk();
  RecordingDisk(const RecordingDisk&) = delete;
  RecordingDisk& operator=(const RecordingDisk&) = delete;

  std::filesystem::path file() const { return mount_dir_ / "disk"; }
  // Forgets what was recorded; from now on writes and flushes are recorded. Returns the
  // image as it is at that moment, on which the recorded writes build.
  std::vector<std::uint8_t> StartRecording();
  std::vector<DiskEvent> StopRecording();

  // For the FUSE callbacks.
  int Read(char* buffer, std::size_t size, std::uint64_t offset);
  int Write(const char* buffer, std::size_t size, std::uint64_t offset);
  void Flush();
  std::size_t size() const { return size_; }

 private:
  std::filesystem::path mount_dir_;
  const std::size_t size_;
  std::mutex mutex_;
  std::vector<std::uint8_t> image_;
  bool recording_ = false;
  std::vector<DiskEvent> events_;
  struct fuse* fuse_ = nullptr;
  std::thread loop_;
};

}  // namespace crash
