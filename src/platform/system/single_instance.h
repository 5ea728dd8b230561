#pragma once
// The rendezvous through which copies of the program in different processes find each
// other. Each registered window class is claimed by a lock file and served by a Unix socket
// in the user's runtime directory, named from the instance namespace and the class name.
// The lock, held for the life of the process and released by the kernel when it ends, makes
// one process the class's only copy; a socket file left by a crashed copy is then replaced.
// Only the same user is answered, and only an answer from the same user is believed.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system/instance_protocol.h"
#include "platform/system/instance_server.h"
#include "platform/system/runtime_directory.h"
#include "platform/system/unique_fd.h"

class InstanceRendezvous {
 public:
  using Answer = InstanceServer::Answer;

  // `directory` empty: the one ChooseRuntimeDirectory names.
  InstanceRendezvous(std::string instance_namespace, std::string directory, Answer answer);
  ~InstanceRendezvous();
  InstanceRendezvous(const InstanceRendezvous&) = delete;
  InstanceRendezvous& operator=(const InstanceRendezvous&) = delete;

  // Claims the class for this process; false when another process (or this one) holds it.
  // Without a usable runtime directory (said once on stderr) every claim succeeds: this copy
  // runs without meeting others.
  bool Bind(const std::wstring& class_name);

  // Asks the process that holds the class; false when none does, it says no, it does not
  // answer in time, or it runs as another user.
  bool Ask(InstanceRequest request, const std::wstring& class_name, const wchar_t* title) const;

  // The socket of a class's copy; empty when there is no usable runtime directory.
  std::string SocketPathOf(const std::wstring& class_name) const;

 private:
  struct Claim {
    UniqueFd lock;
    UniqueFd socket;  // invalid when the socket could not be set up: the copy runs unasked
    std::string lock_path;
    std::string socket_path;
  };

  // The runtime directory, prepared on first use; empty when it cannot be used.
  const std::string& Directory() const;
  // A file of the class's claim in the runtime directory; empty without one.
  std::string PathOf(const std::wstring& class_name, const char* extension) const;

  const std::string namespace_;
  const RuntimeDirectory place_;
  mutable std::once_flag prepared_;
  mutable std::string directory_;
  mutable std::atomic<bool> foreign_server_logged_{false};
  std::mutex mutex_;
  std::vector<Claim> claims_;
  std::unique_ptr<InstanceServer> server_;
};
