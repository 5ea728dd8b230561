// Files under "\Storage Card\": a folder on this machine that no path may leave.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/system/open_beneath.h"
#include "platform/system/shell_system.h"
#include "platform/system/storage_power.h"

namespace {

constexpr std::string_view kStorageCardPrefix = "\\storage card\\";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// A missing storage-card folder reports ENOMEDIUM, so callers can tell it from a missing file.
int OpenRoot() {
  const int fd = open(Sys().options.storage_card_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) errno = ENOMEDIUM;
  return fd;
}

int OpenFlags(std::string_view mode) {
  int flags = 0;
  const bool update = mode.find('+') != std::string_view::npos;
  switch (mode.empty() ? '\0' : mode[0]) {
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  if (mode.find('x') != std::string_view::npos) flags |= O_EXCL;
  return flags;
}

// Splits a storage-card path into its folder (relative, "." for the root) and its name.
bool SplitParent(const std::string& relative, std::string* folder, std::string* name) {
  const std::size_t slash = relative.rfind('/');
  *folder = slash == std::string::npos ? "." : relative.substr(0, slash);
  *name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  return !name->empty() && *name != "." && *name != "..";
}

// Past a power cut a sync does nothing and reports success, as the unit cannot tell.
bool SyncPowered(int fd) { return TakeStoragePower(1) == 0 || fsync(fd) == 0; }

}  // namespace

bool StorageCardRelativePath(const std::string& platform_path, std::string* relative) {
  if (!StartsWithIgnoringCase(platform_path, kStorageCardPrefix)) return false;
  std::string path = platform_path.substr(kStorageCardPrefix.size());
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  *relative = std::move(path);
  return true;
}

int OpenStorageCardFile(const std::string& platform_path, int flags, unsigned mode,
                        std::string* linux_path) {
  std::string relative;
  if (!StorageCardRelativePath(platform_path, &relative)) {
    errno = EACCES;
    return -1;
  }
  if (linux_path) *linux_path = Sys().options.storage_card_root + "/" + relative;
  const int root = OpenRoot();
  if (root < 0) return -1;  // no storage card
  const int fd = OpenBeneath(root, relative, flags, mode);
  const int saved_errno = errno;
  close(root);
  errno = saved_errno;
  return fd;
}

std::FILE* OpenPlatformFile(const char* platform_path, const char* mode) {
  if (!platform_path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  const int flags = OpenFlags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  // Regular files only: a FIFO would block the open or the reads, and writing to a device
  // node is never meant. So the open does not wait, and nothing is truncated until the file
  // is known to be regular (O_NONBLOCK changes nothing for a regular file).
  const bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
  if (writing && (flags & (O_CREAT | O_TRUNC)) != 0 && TakeStoragePower(1) == 0) {
    // Past a power cut: the file is neither made nor emptied, and nothing written reaches it.
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::FILE* file = nowhere < 0 ? nullptr : OpenStorageStream(nowhere, mode);
    if (!file && nowhere >= 0) close(nowhere);
    return file;
  }
  // A file opened for writing is the one at its name, never what a link there leads to: a
  // link planted at the settings' temporary name would have the save empty the home launcher.
  const int no_follow = writing ? O_NOFOLLOW : 0;
  const int fd = OpenStorageCardFile(
      platform_path, (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | no_follow, 0666, nullptr);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = ENXIO;
    return nullptr;
  }
  if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) {
    const int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return nullptr;
  }
  std::FILE* file = writing ? OpenStorageStream(fd, mode) : fdopen(fd, mode);
  if (!file) close(fd);
  return file;
}

BOOL DeleteFileA(const char* platform_path) {
  if (!platform_path) return FALSE;
  std::string relative;
  std::string folder, name;
  if (!StorageCardRelativePath(platform_path, &relative) ||
      !SplitParent(relative, &folder, &name)) {
    errno = EACCES;
    return FALSE;
  }
  const int root = OpenRoot();
  if (root < 0) return FALSE;
  // The name is removed within its folder, opened beneath the root.
  const int dir = OpenBeneath(root, folder, O_RDONLY | O_DIRECTORY, 0);
  const bool ok = dir >= 0 && (TakeStoragePower(1) == 0 || unlinkat(dir, name.c_str(), 0) == 0);
  const int saved_errno = errno;
  if (dir >= 0) close(dir);
  close(root);
  errno = saved_errno;
  return ok ? TRUE : FALSE;
}

BOOL MoveFileExA(const char* existing_platform_path, const char* new_platform_path, DWORD flags) {
  if (!existing_platform_path || !new_platform_path) return FALSE;
  std::string from;
  std::string to;
  if (!StorageCardRelativePath(existing_platform_path, &from) ||
      !StorageCardRelativePath(new_platform_path, &to)) {
    errno = EACCES;
    return FALSE;
  }
  std::string from_folder, from_name, to_folder, to_name;
  if (!SplitParent(from, &from_folder, &from_name) || !SplitParent(to, &to_folder, &to_name)) {
    errno = EACCES;
    return FALSE;
  }
  const int root = OpenRoot();
  if (root < 0) return FALSE;
  // The names are renamed within their folders, which are opened beneath the root, so
  // neither end of the rename can lie outside it.
  const int from_dir = OpenBeneath(root, from_folder, O_RDONLY | O_DIRECTORY, 0);
  const int to_dir = OpenBeneath(root, to_folder, O_RDONLY | O_DIRECTORY, 0);
  bool ok = from_dir >= 0 && to_dir >= 0;
  if (ok && (flags & MOVEFILE_WRITE_THROUGH)) {
    // The data reaches the disk before the name changes.
    const int file = OpenBeneath(root, from, O_RDONLY | O_NONBLOCK, 0);
    ok = file >= 0 && SyncPowered(file);
    if (file >= 0) close(file);
  }
  if (ok) {
    const unsigned rename_flags = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
    ok = TakeStoragePower(1) == 0 ||
         renameat2(from_dir, from_name.c_str(), to_dir, to_name.c_str(), rename_flags) == 0;
  }
  if (ok && (flags & MOVEFILE_WRITE_THROUGH)) {
    // And the rename itself before the call returns.
    ok = SyncPowered(to_dir) && (from_folder == to_folder || SyncPowered(from_dir));
  }
  const int saved_errno = errno;
  for (int fd : {from_dir, to_dir, root}) {
    if (fd >= 0) close(fd);
  }
  errno = saved_errno;
  return ok ? TRUE : FALSE;
}
