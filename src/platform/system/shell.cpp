// Message boxes, program launches and the start-up report.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/system.h"
#include "platform/system/clean_launch.h"
#include "platform/system/journal.h"
#include "platform/system/shell_system.h"
#include "platform/system/unique_fd.h"
#include "platform/text_encoding.h"

namespace {

ShellSystem& Shell() { return *Sys().shell; }

// A launched program's exit status is of no interest, but it must not stay a zombie. The
// waiting thread touches nothing of the layer, so it may outlive it.
void ReapWhenDone(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Parameters are split at white space into separate arguments; nothing interprets them.
std::vector<std::string> Arguments(const std::string& program, LPCWSTR parameters) {
  std::vector<std::string> arguments{program};
  if (parameters) {
    std::istringstream words(WideToUtf8(parameters));
    std::string word;
    while (words >> word) arguments.push_back(word);
  }
  return arguments;
}

// The program open at `program_fd` starts clean and is reaped when it ends.
bool Spawn(int program_fd, const std::string& program, LPCWSTR parameters) {
  const pid_t pid = LaunchCleanChecked(program_fd, Arguments(program, parameters));
  if (pid < 0) return false;
  ReapWhenDone(pid);
  return true;
}

// Why a program could not be opened on the storage card, from open's errno.
const char* OpenRefusal(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case EACCES:
      return "outside the storage card";
    case ENOMEDIUM:
      return "no storage card";
    default:
      return std::strerror(error);
  }
}

// Why a checked program could not be started, from the launch's errno.
const char* LaunchRefusal(int error) {
  switch (error) {
    case EACCES:
      return "not executable";
    case ESTALE:
      return "replaced while it was being started";
    default:
      return std::strerror(error);
  }
}

// One journal line for each program that is not started, in the operator's words. (Its mode
// and owner are never a reason: on a FAT card every file shows the mount's.)
void SayNotStarted(LPCWSTR file, const char* why) {
  JournalLine("cannot start %s: %s", WideToUtf8(file).c_str(), why);
}

// Keeps the newest `kRecordLimit` entries of a record the host API reports.
template <class Record>
void Append(std::vector<Record>& records, Record record) {
  if (records.size() >= host::kRecordLimit) records.erase(records.begin());
  records.push_back(std::move(record));
}

}  // namespace

// Logs and records the box and returns at once. Desktop Windows' box is modal: a box in
// start-up (a missing skin bitmap) holds the UI thread there, handles the device thread's
// requests inside the box's own loop and brings the next box, until someone taps OK on a
// panel that nobody is watching for it. Here the panel goes on and the box is a report.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT) {
  host::MessageBoxRecord record{owner, text ? text : L"", caption ? caption : L""};
  std::fprintf(stderr, "%s: %s\n", WideToUtf8(record.caption).c_str(),
               WideToUtf8(record.text).c_str());
  std::function<void(const host::MessageBoxRecord&)> callback;
  {
    ShellSystem& shell = Shell();
    std::lock_guard lock(shell.mutex);
    Append(shell.message_boxes, record);
    callback = shell.message_box_callback;
  }
  if (callback) callback(record);
  return IDOK;
}

// A program that is missing fails silently. Desktop Windows, asked without
// SEE_MASK_FLAG_NO_UI (the app's mask is 0), shows a modal "Path not found." box instead,
// which stalls start-up before the device thread exists; the app ignores the result anyway.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFO) || !info->lpFile) return FALSE;
  {
    ShellSystem& shell = Shell();
    std::lock_guard lock(shell.mutex);
    Append(shell.launches, std::wstring(info->lpFile));
  }
  // Programs live on the storage card; the file must be there, inside it, and executable
  // (the launch refuses one that cannot run). It starts by its path, so a script knows where
  // it lives, and only while that path still names the file checked here.
  std::string program;
  const UniqueFd fd(OpenStorageCardFile(WideToUtf8(info->lpFile), O_PATH, 0, &program));
  if (!fd.valid()) {
    SayNotStarted(info->lpFile, OpenRefusal(errno));
    return FALSE;
  }
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    SayNotStarted(info->lpFile, "not a regular file");
    return FALSE;
  }
  if (!Spawn(fd.get(), program, info->lpParameters)) {
    SayNotStarted(info->lpFile, LaunchRefusal(errno));
    return FALSE;
  }
  // The platform reports success with a value above 32 here.
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(33));
  return TRUE;
}

void SignalStarted(DWORD) {
  {
    ShellSystem& shell = Shell();
    std::lock_guard lock(shell.mutex);
    ++shell.started_signals;
  }
  // Under systemd (Type=notify) the service counts as started from here on.
  if (std::getenv("NOTIFY_SOCKET")) sd_notify(0, "READY=1");
}

namespace host {

std::vector<MessageBoxRecord> MessageBoxes() {
  ShellSystem& shell = Shell();
  std::lock_guard lock(shell.mutex);
  return shell.message_boxes;
}

std::vector<std::wstring> Launches() {
  ShellSystem& shell = Shell();
  std::lock_guard lock(shell.mutex);
  return shell.launches;
}

int StartedSignals() {
  ShellSystem& shell = Shell();
  std::lock_guard lock(shell.mutex);
  return shell.started_signals;
}

void SetMessageBoxCallback(std::function<void(const MessageBoxRecord&)> callback) {
  ShellSystem& shell = Shell();
  std::lock_guard lock(shell.mutex);
  shell.message_box_callback = std::move(callback);
}

}  // namespace host
