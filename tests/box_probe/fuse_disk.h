#pragma once
// A disk image served by a FUSE filesystem of the test's own, mounted in a temporary folder:
// a loop device over its file is a kernel block device whose reads of the signature sector
// can be made to fail, or to go unanswered until the test lets them fail. Needs /dev/fuse and
// root. Every read reaches the filesystem (no page cache), and writes are counted and refused.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fuse;

class FuseDisk {
 public:
  enum class SignatureReads { kServed, kFailed, kHeld };

  // Mounts a filesystem whose one file holds `image`.
  FuseDisk(std::vector<std::uint8_t> image, SignatureReads signature_reads);
  // Lets held reads fail, then unmounts; a loop device over the file must be detached first.
  ~FuseDisk();
  FuseDisk(const FuseDisk&) = delete;
  FuseDisk& operator=(const FuseDisk&) = delete;

  bool mounted() const { return fuse_ != nullptr; }
  const std::string& error() const { return error_; }
  std::string path() const { return (folder_ / "disk").string(); }

  int failed_reads();
  int held_reads();  // reads waiting for ReleaseHeldReads
  int writes();
  // Held reads, and all later ones of the signature sector, fail.
  void ReleaseHeldReads();
  // How later reads of the signature sector go (a disk that turns busy, or fails).
  void SetSignatureReads(SignatureReads signature_reads);

 private:
  static FuseDisk& Of();
  static int GetAttributes(const char* path, struct stat* info, struct fuse_file_info* file);
  static int Open(const char* path, struct fuse_file_info* file);
  static int Read(const char* path, char* buffer, std::size_t size, off_t offset,
                  struct fuse_file_info* file);
  static int Write(const char* path, const char* buffer, std::size_t size, off_t offset,
                   struct fuse_file_info* file);

  const std::vector<std::uint8_t> image_;
  SignatureReads signature_reads_;
  std::filesystem::path folder_;
  std::string error_;
  struct fuse* fuse_ = nullptr;
  std::thread loop_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  int failed_reads_ = 0;
  int held_reads_ = 0;
  int writes_ = 0;
};

// A box's image for the disk: the signature of a version 2 box, and room for the mailbox.
std::vector<std::uint8_t> BoxImage();
