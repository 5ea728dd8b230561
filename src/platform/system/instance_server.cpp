/*
 * Serves single-instance requests from one thread that polls a wake descriptor, the listening
 * sockets and the open connections together. Serve starts that thread on its first call and
 * afterwards only wakes it. An accepted peer's bytes gather in its connection until the request is
 * whole, then the answer callback decides the one-byte reply and the connection closes. The mutex
 * guards the listeners and the stop flag, which other threads change; the connections belong to
 * the server thread alone.
 */
#include "platform/system/instance_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Peers served at once; more wait in the listen backlog until one is done.
constexpr std::size_t kMaxConnections = 8;

constexpr std::size_t kMaxRequestSize =
    sizeof(InstanceRequestHeader) + kMaxInstanceTitle * sizeof(wchar_t);

// The size of the whole request once its header has arrived; 0 for a request that is wrong.
std::size_t RequestSize(const std::string& received) {
  // More than has arrived, so Continue keeps waiting for the rest of the header.
  if (received.size() < sizeof(InstanceRequestHeader)) return sizeof(InstanceRequestHeader);
  InstanceRequestHeader header{};
  std::memcpy(&header, received.data(), sizeof(header));
  const auto request = static_cast<InstanceRequest>(header.op);
  // The length comes from the peer, so it is bounded before a size is computed from it.
  if (header.length > kMaxInstanceTitle ||
      (request != InstanceRequest::kFind && request != InstanceRequest::kBringToFront)) {
    return 0;
  }
  // With an 8-byte header and 4-byte wchar_t, a title of 5 characters makes 8 + 5 * 4 = 28 bytes.
  return sizeof(header) + header.length * sizeof(wchar_t);
}

// Milliseconds until the first connection's deadline; -1 (no limit) without connections.
template <typename Connections>
int PollTimeout(const Connections& connections) {
  if (connections.empty()) return -1;
  const auto first =
      std::min_element(connections.begin(), connections.end(),
                       [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
  // Rounded up: with 0.4 ms left, rounding down would give 0 and poll would spin until the
  // deadline passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(first->deadline -
                                                                 std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

}  // namespace

InstanceServer::InstanceServer(Answer answer)
    : answer_(std::move(answer)), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Without it the server's thread could never be told to end, and the end would wait for it.
  // The program is half built here: it ends without running anyone's destructors.
  if (!wake_fd_.valid()) {
    std::fprintf(stderr, "single instance: cannot start: eventfd: %s\n", std::strerror(errno));
    std::fflush(nullptr);
    _exit(1);
  }
}

InstanceServer::~InstanceServer() {
  {
    std::lock_guard lock(mutex_);
    // Set before the wake, so the loop that wakes up finds it and returns; the join then waits for
    // a callback still running.
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
}

void InstanceServer::Serve(int listening_fd, std::wstring class_name) {
  std::lock_guard lock(mutex_);
  listeners_.push_back({listening_fd, std::move(class_name)});
  // Checked under the lock, so two first calls at once cannot both start a thread.
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { Run(); });
  } else {
    Wake();
  }
}

void InstanceServer::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_.get(), &one, sizeof(one));
}

// Blocks in poll until a peer connects or sends, a deadline passes, or the server ends.
void InstanceServer::Run() {
  std::vector<Connection> connections;
  std::vector<Listener> listeners;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // A copy, so poll and the answers run without the lock and the indices into fds hold for the
      // whole round.
      listeners = listeners_;
    }
    fds.assign(1, pollfd{wake_fd_.get(), POLLIN, 0});
    const bool room = connections.size() < kMaxConnections;
    for (const Listener& listener : listeners) {
      // When full, a listener keeps its entry but asks for no events: the positions in fds stay
      // the same and waiting peers do not make poll return at once.
      fds.push_back({listener.fd, static_cast<short>(room ? POLLIN : 0), 0});
    }
    for (const Connection& connection : connections) {
      fds.push_back({connection.fd.get(), POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), PollTimeout(connections)) < 0) continue;  // EINTR
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(wake_fd_.get(), &count, sizeof(count));
    }
    const auto now = std::chrono::steady_clock::now();
    // The order in fds is wake, listeners, connections: with 2 listeners the first connection is
    // fds[3].
    const pollfd* connection_fds = fds.data() + 1 + listeners.size();
    // Backwards, so an erase shifts only entries already handled. Accepting comes afterwards,
    // because a new connection has no entry in fds yet.
    for (std::size_t i = connections.size(); i-- > 0;) {
      const bool done = (connection_fds[i].revents != 0 && Continue(connections[i])) ||
                        now >= connections[i].deadline;
      if (done) connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      if ((fds[1 + i].revents & POLLIN) != 0) Accept(listeners[i], connections);
    }
  }
}

void InstanceServer::Accept(const Listener& listener, std::vector<Connection>& connections) {
  UniqueFd fd(accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  // The peer may have gone between poll and accept; the non-blocking listener then returns an
  // error instead of stalling the thread.
  if (!fd.valid()) return;
  uid_t peer = 0;
  if (!PeerUserId(fd.get(), &peer)) return;
  if (peer != geteuid()) {
    if (!refusal_logged_) {
      refusal_logged_ = true;
      std::fprintf(stderr,
                   "single instance: refused a request from uid %u (only uid %u is answered)\n",
                   static_cast<unsigned>(peer), static_cast<unsigned>(geteuid()));
    }
    return;
  }
  // The deadline is fixed here and later bytes do not extend it, so a peer sending one byte at a
  // time is still cut off.
  connections.push_back({std::move(fd),
                         listener.class_name,
                         std::chrono::steady_clock::now() + kInstanceExchangeTimeout,
                         {}});
}

bool InstanceServer::Continue(Connection& connection) {
  char buffer[kMaxRequestSize];
  // The length asked for is never 0: a request that filled kMaxRequestSize was complete and ended
  // its connection.
  const ssize_t n =
      recv(connection.fd.get(), buffer, kMaxRequestSize - connection.received.size(), 0);
  if (n < 0) return errno != EAGAIN && errno != EINTR;
  if (n == 0) return true;  // the peer gave up
  connection.received.append(buffer, static_cast<std::size_t>(n));
  const std::size_t size = RequestSize(connection.received);
  if (size == 0) return true;
  if (connection.received.size() < size) return false;

  InstanceRequestHeader header{};
  std::memcpy(&header, connection.received.data(), sizeof(header));
  std::wstring title(header.length, L'\0');
  std::memcpy(title.data(), connection.received.data() + sizeof(header),
              header.length * sizeof(wchar_t));
  // Runs without mutex_, but other connections wait until it returns.
  const bool yes = answer_(static_cast<InstanceRequest>(header.op), connection.class_name,
                           header.has_title != 0, title);
  // One byte into an empty socket buffer: never blocks.
  const char reply = yes ? '1' : '0';
  [[maybe_unused]] const ssize_t sent =
      send(connection.fd.get(), &reply, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return true;
}
