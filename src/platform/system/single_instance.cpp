#include "platform/system/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/text_encoding.h"

namespace {

constexpr int kBacklog = 16;

// Keeps letters, digits, '-', '_' and '.'; writes every other byte as %XX, so no name can
// reach outside the directory or end up as another name's file.
std::string FileNamePart(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) {
      out += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// False when the path does not fit a socket address.
bool MakeAddress(const std::string& path, sockaddr_un* address, socklen_t* length) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// Takes the lock that makes this process the class's one copy. Invalid when another process
// holds it (or the lock file cannot be opened, which is said on stderr).
UniqueFd TakeLock(const std::string& path) {
  for (;;) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
      std::fprintf(stderr, "single instance: cannot open %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return {};
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
    // A copy that was ending may have removed the file between our open and our lock; only
    // a lock on the file still in place counts.
    struct stat held {};
    struct stat current {};
    if (fstat(fd.get(), &held) == 0 && lstat(path.c_str(), &current) == 0 &&
        held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
      return fd;
    }
  }
}

// A listening socket at `path`, which only this user may connect to; invalid on failure
// (said on stderr).
UniqueFd Listen(const std::string& path) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!MakeAddress(path, &address, &length)) {
    std::fprintf(stderr,
                 "single instance: %s is too long for a socket; other copies will not find "
                 "this one\n",
                 path.c_str());
    return {};
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // bind gives the socket file the mode of the socket itself, so it is never open to others.
  if (!fd.valid() || fchmod(fd.get(), 0600) != 0 ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      listen(fd.get(), kBacklog) != 0) {
    std::fprintf(stderr,
                 "single instance: cannot listen on %s: %s; other copies will not "
                 "find this one\n",
                 path.c_str(), std::strerror(errno));
    return {};
  }
  return fd;
}

// Sends or receives all of `size` bytes before `deadline`.
bool Transfer(int fd, void* data, std::size_t size, bool sending,
              std::chrono::steady_clock::time_point deadline) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = sending ? send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                              : recv(fd, bytes, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

InstanceRendezvous::InstanceRendezvous(std::string instance_namespace, std::string directory,
                                       Answer answer)
    : namespace_(std::move(instance_namespace)),
      place_(directory.empty() ? ChooseRuntimeDirectory(geteuid())
                               : RuntimeDirectory{std::move(directory), false}),
      server_(std::make_unique<InstanceServer>(std::move(answer))) {}

InstanceRendezvous::~InstanceRendezvous() {
  server_.reset();  // no more answers before the sockets go
  for (const Claim& claim : claims_) {
    // While the lock is still held: the socket first, so no one connects to a closed copy.
    if (claim.socket.valid()) unlink(claim.socket_path.c_str());
    unlink(claim.lock_path.c_str());
  }
}

const std::string& InstanceRendezvous::Directory() const {
  std::call_once(prepared_, [this] {
    const std::string error = PrepareRuntimeDirectory(place_, geteuid());
    if (error.empty()) {
      directory_ = place_.path;
    } else {
      std::fprintf(stderr, "single instance: not using %s: %s; other copies will not be found\n",
                   place_.path.empty() ? "a directory" : place_.path.c_str(), error.c_str());
    }
  });
  return directory_;
}

std::string InstanceRendezvous::SocketPathOf(const std::wstring& class_name) const {
  return PathOf(class_name, ".socket");
}

std::string InstanceRendezvous::PathOf(const std::wstring& class_name,
                                       const char* extension) const {
  const std::string& directory = Directory();
  if (directory.empty()) return "";
  return directory + "/" + FileNamePart(namespace_) + "-" + FileNamePart(WideToUtf8(class_name)) +
         extension;
}

bool InstanceRendezvous::Bind(const std::wstring& class_name) {
  const std::string socket_path = SocketPathOf(class_name);
  if (socket_path.empty()) return true;
  Claim claim;
  claim.socket_path = socket_path;
  claim.lock_path = PathOf(class_name, ".lock");
  claim.lock = TakeLock(claim.lock_path);
  if (!claim.lock.valid()) return false;
  // With the lock held, a socket file already there is a crashed copy's (or not ours at
  // all): replace it. Without a socket this copy still runs; others cannot ask it.
  unlink(socket_path.c_str());
  claim.socket = Listen(socket_path);
  std::lock_guard lock(mutex_);
  if (claim.socket.valid()) server_->Serve(claim.socket.get(), class_name);
  claims_.push_back(std::move(claim));
  return true;
}

bool InstanceRendezvous::Ask(InstanceRequest request, const std::wstring& class_name,
                             const wchar_t* title) const {
  sockaddr_un address{};
  socklen_t length = 0;
  const std::string path = SocketPathOf(class_name);
  if (path.empty() || !MakeAddress(path, &address, &length)) return false;
  const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  // Bounds connect, which waits while the other copy's backlog is full.
  const timeval send_timeout{
      std::chrono::duration_cast<std::chrono::seconds>(kInstanceExchangeTimeout).count(), 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof(send_timeout));
  // No socket file, or one whose copy has gone: no other copy.
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return false;
  uid_t peer = 0;
  if (!PeerUserId(fd.get(), &peer)) return false;
  if (peer != geteuid()) {
    if (!foreign_server_logged_.exchange(true)) {
      std::fprintf(stderr,
                   "single instance: %s is served by uid %u, not %u; taken as no other "
                   "copy\n",
                   path.c_str(), static_cast<unsigned>(peer), static_cast<unsigned>(geteuid()));
    }
    return false;
  }

  std::wstring text = title != nullptr ? title : L"";
  if (text.size() > kMaxInstanceTitle) text.resize(kMaxInstanceTitle);
  InstanceRequestHeader header{};
  header.op = static_cast<char>(request);
  header.has_title = title != nullptr ? 1 : 0;
  header.length = static_cast<std::uint32_t>(text.size());
  const auto deadline = std::chrono::steady_clock::now() + kInstanceExchangeTimeout;
  char reply = 0;
  return Transfer(fd.get(), &header, sizeof(header), true, deadline) &&
         Transfer(fd.get(), text.data(), text.size() * sizeof(wchar_t), true, deadline) &&
         Transfer(fd.get(), &reply, 1, false, deadline) && reply == '1';
}
