/*
 * Puts its own renameat2 in front of the C library's: the kernel makes the rename first, and if
 * that succeeds the live RenameLog, if any, gets the last part of both paths.
 */
#include "crash/rename_log.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

namespace {

crash::RenameLog* log = nullptr;

std::string LastName(const char* path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

namespace crash {

RenameLog::RenameLog() { log = this; }
RenameLog::~RenameLog() { log = nullptr; }

}  // namespace crash

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) noexcept {
  const int result = static_cast<int>(syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
  if (log != nullptr && result == 0) log->Add(LastName(from), LastName(to));
  return result;
}
