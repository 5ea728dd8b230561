#include "platform/system/open_beneath.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// Appends the names of `path` to the front of `names`, in order.
void PushPathInFront(const std::string& path, std::deque<std::string>* names) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    parts.emplace_back(path, start, end - start);
    start = end + 1;
  }
  names->insert(names->begin(), parts.begin(), parts.end());
}

// The folders walked so far, the card's root first; each is an open descriptor, so a folder
// renamed meanwhile is still the one walked into.
class FolderTrail {
 public:
  explicit FolderTrail(int root_fd) : folders_{root_fd} {}
  ~FolderTrail() {
    for (std::size_t i = 1; i < folders_.size(); ++i) close(folders_[i]);
  }
  FolderTrail(const FolderTrail&) = delete;
  FolderTrail& operator=(const FolderTrail&) = delete;

  int current() const { return folders_.back(); }
  void Enter(int folder_fd) { folders_.push_back(folder_fd); }
  // "..": false at the root, where it would lead out.
  bool Leave() {
    if (folders_.size() == 1) return false;
    close(folders_.back());
    folders_.pop_back();
    return true;
  }

 private:
  std::vector<int> folders_;
};

}  // namespace

int OpenBeneath(int root_fd, const std::string& relative, int flags, unsigned mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC;
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof(how));
  if (fd < 0 && errno == ENOSYS) return OpenBeneathByWalking(root_fd, relative, flags, mode);
  // RESOLVE_BENEATH reports a way out as EXDEV.
  if (fd < 0 && errno == EXDEV) errno = EACCES;
  return static_cast<int>(fd);
}

// The kernel resolves one name at a time and never follows a link (O_NOFOLLOW); links are
// read here and their targets walked the same way, and ".." steps back along the trail.
int OpenBeneathByWalking(int root_fd, const std::string& relative, int flags, unsigned mode) {
  FolderTrail trail(root_fd);
  std::deque<std::string> names;
  PushPathInFront(relative, &names);
  int links = 0;
  while (true) {
    const std::string name = names.front();
    names.pop_front();
    const bool last = names.empty();
    if (name == "..") {
      if (!trail.Leave()) {
        errno = EACCES;
        return -1;
      }
      if (last) names.push_back(".");
      continue;
    }
    if (name.empty() || name == ".") {
      if (last) return openat(trail.current(), ".", flags | O_CLOEXEC, mode);
      continue;
    }
    const int fd =
        last ? openat(trail.current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode)
             : openat(trail.current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (last) return fd;
      trail.Enter(fd);
      continue;
    }
    if (errno != ELOOP && errno != ENOTDIR) return -1;  // these two: perhaps a link
    if (last && (flags & O_NOFOLLOW) != 0) return -1;   // a link at the name is not followed
    char target[PATH_MAX];
    const int not_a_link = errno;
    const ssize_t length = readlinkat(trail.current(), name.c_str(), target, sizeof(target));
    if (length < 0) {
      if (errno == EINVAL) errno = not_a_link;
      return -1;
    }
    if (static_cast<std::size_t>(length) == sizeof(target)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (++links > kMaxLinks) {
      errno = ELOOP;
      return -1;
    }
    if (target[0] == '/') {  // an absolute link leads out
      errno = EACCES;
      return -1;
    }
    PushPathInFront(std::string(target, static_cast<std::size_t>(length)), &names);
  }
}
