/*
 * Runs each message box as a child process and keeps its pid, caption and text in a list until
 * waitpid has collected it. Showing or listing boxes first drops those that have ended, so no
 * thread or signal handler watches for them. One mutex guards the list throughout.
 */
#include "platform/system/message_box_programs.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/system/clean_launch.h"
#include "platform/text_encoding.h"

MessageBoxPrograms::MessageBoxPrograms(std::string program) : program_(std::move(program)) {}

MessageBoxPrograms::~MessageBoxPrograms() {
  std::lock_guard lock(mutex_);
  for (const Box& box : boxes_) {
    // The whole group: the program and any process it forked to show the box. Until it is
    // reaped below, its id cannot belong to another process.
    kill(-box.pid, SIGTERM);
    int status = 0;
    while (waitpid(box.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void MessageBoxPrograms::Show(const host::MessageBoxRecord& record) {
  std::lock_guard lock(mutex_);
  ReapClosed();
  // Closed boxes have just left the list, so the same words can be shown again once their box is
  // gone.
  const bool already_up = std::any_of(boxes_.begin(), boxes_.end(), [&](const Box& box) {
    return box.caption == record.caption && box.text == record.text;
  });
  if (already_up) return;
  const pid_t pid =
      LaunchClean({program_, WideToUtf8(record.caption), WideToUtf8(record.text)}, true);
  if (pid < 0) {
    std::fprintf(stderr, "panel: cannot start %s to show the box\n", program_.c_str());
    return;
  }
  boxes_.push_back(Box{pid, record.caption, record.text});
}

std::vector<pid_t> MessageBoxPrograms::Running() {
  std::lock_guard lock(mutex_);
  ReapClosed();
  std::vector<pid_t> pids;
  for (const Box& box : boxes_) pids.push_back(box.pid);
  return pids;
}

void MessageBoxPrograms::ReapClosed() {
  // WNOHANG returns 0 while the box is up, which keeps its entry; its own pid means it is now
  // reaped.
  std::erase_if(boxes_, [](const Box& box) {
    int status = 0;
    return waitpid(box.pid, &status, WNOHANG) == box.pid;
  });
}
