#pragma once
// Answers other copies' single-instance requests, on a thread of its own. Every connection
// is read without blocking and has its own deadline, so a peer that connects and never sends
// holds up no one; a peer of another user is refused unanswered.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/instance_protocol.h"
#include "platform/system/unique_fd.h"

class InstanceServer {
 public:
  // Answers a request for a window of `class_name`, titled `title` (any title when
  // `has_title` is false). Runs on the server's thread.
  using Answer = std::function<bool(InstanceRequest request, const std::wstring& class_name,
                                    bool has_title, const std::wstring& title)>;

  // Ends the process with one line on stderr when it cannot be made (no descriptor left).
  explicit InstanceServer(Answer answer);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Answers requests for `class_name` that arrive on `listening_fd` (non-blocking). The
  // descriptor stays the caller's and must stay open while this server exists.
  void Serve(int listening_fd, std::wstring class_name);

 private:
  struct Listener {
    int fd;
    std::wstring class_name;
  };
  struct Connection {
    UniqueFd fd;
    std::wstring class_name;
    std::chrono::steady_clock::time_point deadline;
    std::string received;
  };

  void Run();
  void Accept(const Listener& listener, std::vector<Connection>& connections);
  // Reads what has arrived and answers a complete request; true once the connection is done.
  bool Continue(Connection& connection);
  void Wake();

  const Answer answer_;
  UniqueFd wake_fd_;  // eventfd: a new listener, or the end
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  bool stopping_ = false;
  std::thread thread_;
  bool refusal_logged_ = false;  // server thread only
};
