#include "platform/system/single_instance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// How long one side waits for the other in a request; a hung peer must not hang us.
constexpr int kPeerTimeoutMs = 2000;

// A request: op, has-title flag, title length in wide characters, then the title.
struct RequestHeader {
  char op;
  char has_title;
  std::uint32_t length;
};
constexpr std::uint32_t kMaxTitle = 1024;

sockaddr_un MakeAddress(const std::string& name, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t size = std::min(name.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, name.data(), size);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size);
  return address;
}

// Reads or writes all of `size` bytes within the peer timeout.
bool Transfer(int fd, void* data, std::size_t size, bool writing) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    if (poll(&p, 1, kPeerTimeoutMs) <= 0) return false;
    const ssize_t n = writing ? send(fd, bytes, size, MSG_NOSIGNAL) : recv(fd, bytes, size, 0);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (const wchar_t wc : text) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

InstanceRendezvous::InstanceRendezvous(std::string instance_namespace, Answer answer)
    : namespace_(std::move(instance_namespace)), answer_(std::move(answer)) {}

InstanceRendezvous::~InstanceRendezvous() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof(one));
  }
  if (thread_.joinable()) thread_.join();
  for (const Listener& listener : listeners_) close(listener.fd);
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::string InstanceRendezvous::AddressOf(const std::string& instance_namespace,
                                          const std::wstring& class_name) {
  return std::string(1, '\0') + "panel-instance/" + instance_namespace + "/" +
         std::to_string(getuid()) + "/" + Utf8(class_name);
}

bool InstanceRendezvous::Bind(const std::wstring& class_name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t length = 0;
  const sockaddr_un address = MakeAddress(AddressOf(namespace_, class_name), &length);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  std::lock_guard lock(mutex_);
  listeners_.push_back({fd, class_name});
  if (!thread_.joinable()) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Serve(); });
  } else {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof(one));
  }
  return true;
}

bool InstanceRendezvous::Ask(InstanceRequest request, const std::wstring& class_name,
                             const wchar_t* title) const {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t length = 0;
  const sockaddr_un address = MakeAddress(AddressOf(namespace_, class_name), &length);
  bool yes = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    std::wstring text = title != nullptr ? title : L"";
    if (text.size() > kMaxTitle) text.resize(kMaxTitle);
    RequestHeader header{static_cast<char>(request), static_cast<char>(title != nullptr),
                         static_cast<std::uint32_t>(text.size())};
    char reply = 0;
    yes = Transfer(fd, &header, sizeof(header), true) &&
          Transfer(fd, text.data(), text.size() * sizeof(wchar_t), true) &&
          Transfer(fd, &reply, 1, false) && reply == '1';
  }
  close(fd);
  return yes;
}

// The rendezvous thread: blocks in poll until a peer connects or the platform ends.
void InstanceRendezvous::Serve() {
  for (;;) {
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
    std::vector<std::wstring> classes{L""};
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      for (const Listener& listener : listeners_) {
        fds.push_back({listener.fd, POLLIN, 0});
        classes.push_back(listener.class_name);
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof(count));
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const int connection = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      AnswerConnection(connection, classes[i]);
      close(connection);
    }
  }
}

void InstanceRendezvous::AnswerConnection(int fd, const std::wstring& class_name) {
  RequestHeader header{};
  if (!Transfer(fd, &header, sizeof(header), false) || header.length > kMaxTitle) return;
  std::wstring title(header.length, L'\0');
  if (!Transfer(fd, title.data(), title.size() * sizeof(wchar_t), false)) return;
  const auto request = static_cast<InstanceRequest>(header.op);
  if (request != InstanceRequest::kFind && request != InstanceRequest::kBringToFront) return;
  char reply = answer_(request, class_name, header.has_title != 0, title) ? '1' : '0';
  Transfer(fd, &reply, 1, true);
}
