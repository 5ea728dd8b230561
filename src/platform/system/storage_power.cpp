/*
 * Budgets the changes that may still reach the storage card, so that a power cut can be staged at
 * an exact point. The budget is the shell's `storage_power_left`, read and lowered under the
 * shell's mutex. Negative means no cut is due, zero that the power is gone.
 */
#include "platform/system/storage_power.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/host.h"
#include "platform/system.h"
#include "platform/system/shell_system.h"

namespace {

ShellSystem& Shell() { return *Sys().shell; }

// Still true after the cut, so a stream opened then drops its bytes too.
bool CutDue() {
  ShellSystem& shell = Shell();
  std::lock_guard lock(shell.mutex);
  return shell.storage_power_left >= 0;
}

struct PoweredFile {
  int fd;
};

// stdio calls this when it flushes, so bytes count at the flush, not at the `fwrite`. Returning
// the full size hides the loss from the writer.
ssize_t WritePowered(void* cookie, const char* data, size_t size) {
  const int fd = static_cast<PoweredFile*>(cookie)->fd;
  const auto taken = static_cast<size_t>(TakeStoragePower(static_cast<int>(size)));
  for (size_t done = 0; done < taken;) {
    const ssize_t written = write(fd, data + done, taken - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(written);
  }
  return static_cast<ssize_t>(size);
}

int ClosePowered(void* cookie) {
  auto* file = static_cast<PoweredFile*>(cookie);
  const int result = close(file->fd);
  delete file;
  return result;
}

}  // namespace

int TakeStoragePower(int changes) {
  ShellSystem& shell = Shell();
  std::lock_guard lock(shell.mutex);
  if (shell.storage_power_left < 0) return changes;
  // With 5 left, a request for 8 takes 5, and the next takes 0.
  const int taken = changes < shell.storage_power_left ? changes : shell.storage_power_left;
  shell.storage_power_left -= taken;
  return taken;
}

std::FILE* OpenStorageStream(int fd, const char* mode) {
  if (!CutDue()) return fdopen(fd, mode);
  cookie_io_functions_t functions{};
  functions.write = WritePowered;
  functions.close = ClosePowered;
  auto* cookie = new PoweredFile{fd};
  std::FILE* file = fopencookie(cookie, mode, functions);
  if (file == nullptr) delete cookie;  // the caller still owns `fd`
  return file;
}

namespace host {

void CutStoragePowerAfter(int changes) {
  ShellSystem& shell = Shell();
  std::lock_guard lock(shell.mutex);
  // A negative count becomes 0, since storing it would mean that no cut is due.
  shell.storage_power_left = changes < 0 ? 0 : changes;
}

bool StoragePowerCut() {
  ShellSystem& shell = Shell();
  std::lock_guard lock(shell.mutex);
  return shell.storage_power_left == 0;
}

}  // namespace host
