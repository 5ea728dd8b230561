#pragma once
// Message boxes shown by a program of their own ("panel-message-box", next to `panel`), so
// the panel's screen and input go on while a box is up and the box's process holds none of
// the panel's descriptors (SDL's X11 box forks without exec, and a fork would keep the
// single-instance sockets alive). The panel does not wait for a box; the boxes still up when
// this object goes are closed, and every box's process is reaped.

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"

class MessageBoxPrograms {
 public:
  // `program`: the path of the message-box program.
  explicit MessageBoxPrograms(std::string program);
  ~MessageBoxPrograms();
  MessageBoxPrograms(const MessageBoxPrograms&) = delete;
  MessageBoxPrograms& operator=(const MessageBoxPrograms&) = delete;

  // Starts a box with the record's caption and text; safe from any thread. A box with the
  // same caption and text as one still up is not started again (a box the app raises on
  // every frame must not become a process per frame).
  void Show(const host::MessageBoxRecord& record);
  // The process ids of the boxes still up.
  std::vector<pid_t> Running();

 private:
  struct Box {
    pid_t pid;
    std::wstring caption;
    std::wstring text;
  };
  // Reaps the boxes that were closed. Needs mutex_.
  void ReapClosed();

  const std::string program_;
  std::mutex mutex_;
  std::vector<Box> boxes_;  // guarded by mutex_
};
