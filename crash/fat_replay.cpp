/*
 * Puts its own fsync and renameat2 in front of the C library's and tells the live FatReplay, if
 * there is one, about them. on_card_ is the state between calls: each step hands it to FatChanges
 * with the folder, then rereads the folder as the start for the next step.
 */
#include "crash/fat_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace {

crash::FatReplay* replay = nullptr;

std::string LastName(const char* path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

namespace crash {

FatReplay::FatReplay(const LoopDevice& device, std::filesystem::path folder, Files files)
    : device_(device), folder_(std::move(folder)), on_card_(std::move(files)) {
  replay = this;
}

FatReplay::~FatReplay() { replay = nullptr; }

void FatReplay::WriteBack() {
  FatChanges(device_.path(), on_card_, {}, folder_);
  on_card_ = ReadFolder(folder_);
}

void FatReplay::Synced(int fd) {
  struct stat file {};
  struct stat folder {};
  // A sync on another file system leaves the card alone; one on the folder's file system counts
  // whichever file it names.
  if (fstat(fd, &file) != 0 || stat(folder_.c_str(), &folder) != 0 ||
      file.st_dev != folder.st_dev) {
    return;
  }
  // Must come before the flush, or the flush would not cover these changes.
  WriteBack();
  device_.Flush();
}

// What was written before a rename reaches the card before it, as the save made them.
void FatReplay::BeforeRename() { WriteBack(); }

void FatReplay::Renamed(const std::string& from, const std::string& to) {
  FatChanges(device_.path(), on_card_, {{from, to}}, folder_);
  on_card_ = ReadFolder(folder_);
}

}  // namespace crash

extern "C" int fsync(int fd) {
  // A direct system call, since fsync by name would land here again.
  const int result = static_cast<int>(syscall(SYS_fsync, fd));
  if (replay != nullptr && result == 0) replay->Synced(fd);
  return result;
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) noexcept {
  // Has to run while the folder still shows the old names.
  if (replay != nullptr) replay->BeforeRename();
  const int result = static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
  if (replay != nullptr && result == 0) replay->Renamed(LastName(from), LastName(to));
  return result;
}
