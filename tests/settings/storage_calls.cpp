/*
 * Stands in for four C library calls in the test program. Each wrapper makes the real system call
 * through syscall(), since calling the library function by name would lead back into the wrapper.
 * If a StorageCallRecording is alive, a call that succeeded is then added to it as a line; a
 * failed one leaves no line, and its result and errno pass to the caller untouched.
 */
#include "storage_calls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

StorageCallRecording* recording = nullptr;

std::string LastName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Follows the link that /proc keeps for an open descriptor, as fsync and ftruncate get no path.
std::string NameOfDescriptor(int fd) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return error ? "?" : LastName(target.string());
}

}  // namespace

StorageCallRecording::StorageCallRecording() { recording = this; }
StorageCallRecording::~StorageCallRecording() { recording = nullptr; }

extern "C" int fsync(int fd) {
  const int result = static_cast<int>(syscall(SYS_fsync, fd));
  if (recording != nullptr && result == 0) recording->Add("fsync " + NameOfDescriptor(fd));
  return result;
}

// Recorded as "fsync" too, so expectations hold whichever of the two calls the code uses.
extern "C" int fdatasync(int fd) {
  const int result = static_cast<int>(syscall(SYS_fdatasync, fd));
  if (recording != nullptr && result == 0) recording->Add("fsync " + NameOfDescriptor(fd));
  return result;
}

extern "C" int ftruncate(int fd, off_t length) {
  const int result = static_cast<int>(syscall(SYS_ftruncate, fd, length));
  if (recording != nullptr && result == 0 && length == 0)
    recording->Add("truncate " + NameOfDescriptor(fd));
  return result;
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) noexcept {
  const int result = static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
  if (recording != nullptr && result == 0)
    recording->Add("rename " + LastName(from) + " " + LastName(to));
  return result;
}
