#pragma once
// The rendezvous through which copies of the program in different processes find each
// other. Each registered window class binds an abstract Unix-domain socket named from the
// instance namespace, the user id and the class name. The kernel lets only one live process
// bind a name, so a second copy fails to register the class, with no race and no stale
// files after a crash. A thread answers other processes' requests about windows of the class.

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class InstanceRequest : char { kFind = 'F', kBringToFront = 'B' };

class InstanceRendezvous {
 public:
  // Answers a request for a window of `class_name`, titled `title` (any title when
  // `has_title` is false). Runs on the rendezvous thread.
  using Answer = std::function<bool(InstanceRequest request, const std::wstring& class_name,
                                    bool has_title, const std::wstring& title)>;

  InstanceRendezvous(std::string instance_namespace, Answer answer);
  ~InstanceRendezvous();
  InstanceRendezvous(const InstanceRendezvous&) = delete;
  InstanceRendezvous& operator=(const InstanceRendezvous&) = delete;

  // Binds the class's name; false when another process (or this one) holds it already.
  bool Bind(const std::wstring& class_name);

  // Asks the process that holds the class's name; false when none does or it says no.
  bool Ask(InstanceRequest request, const std::wstring& class_name, const wchar_t* title) const;

  // The socket address of a class's name ("\0" first: the abstract namespace).
  static std::string AddressOf(const std::string& instance_namespace,
                               const std::wstring& class_name);

 private:
  struct Listener {
    int fd;
    std::wstring class_name;
  };
  void Serve();
  void AnswerConnection(int fd, const std::wstring& class_name);

  const std::string namespace_;
  const Answer answer_;
  int wake_fd_ = -1;  // eventfd: a new listener or shutdown
  std::mutex mutex_;
  std::vector<Listener> listeners_;
  bool stopping_ = false;
  std::thread thread_;
};
