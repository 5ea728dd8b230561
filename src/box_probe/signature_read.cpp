#include "box_probe/signature_read.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The box answers in the mailbox sector, so it has at least that many sectors.
constexpr std::uint64_t kLeastBoxBytes = (std::uint64_t{kMailboxSector} + 1) * kSectorBytes;
// Direct transfers need a buffer aligned to the device's memory alignment; a page is enough.
constexpr std::size_t kBufferAlignment = 4096;

// What the child sends: one write below the pipe's atomic size, so the parent gets all of it
// or nothing.
struct Record {
  SignatureRead::Why why = SignatureRead::Why::kNone;
  std::uint64_t detail = 0;
  std::uint8_t sector[kSectorBytes] = {};
};
static_assert(sizeof(Record) <= PIPE_BUF);

Record ReadInChild(const char* device) {
  Record record;
  alignas(kBufferAlignment) std::uint8_t sector[kSectorBytes];
  const int fd = open(device, O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  int logical_sector = 0;
  std::uint64_t bytes = 0;
  if (fd < 0) {
    record = {SignatureRead::Why::kOpen, static_cast<std::uint64_t>(errno)};
  } else if (fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode)) {
    record.why = SignatureRead::Why::kNotABlockDevice;
  } else if (ioctl(fd, BLKSSZGET, &logical_sector) != 0 ||
             logical_sector != static_cast<int>(kSectorBytes)) {
    record = {SignatureRead::Why::kSectorSize, static_cast<std::uint64_t>(logical_sector)};
  } else if (ioctl(fd, BLKGETSIZE64, &bytes) != 0 || bytes < kLeastBoxBytes) {
    record = {SignatureRead::Why::kTooSmall, bytes};
  } else if (pread(fd, sector, kSectorBytes, off_t{kSignatureSector} * kSectorBytes) !=
             static_cast<ssize_t>(kSectorBytes)) {
    record = {SignatureRead::Why::kRead, static_cast<std::uint64_t>(errno)};
  } else {
    std::memcpy(record.sector, sector, kSectorBytes);
  }
  return record;
}

SignatureRead FromRecord(const Record& record) {
  SignatureRead read;
  read.why = record.why;
  read.detail = record.detail;
  switch (record.why) {
    case SignatureRead::Why::kNone:
      read.outcome = SignatureRead::Outcome::kRead;
      std::memcpy(read.sector.data(), record.sector, kSectorBytes);
      break;
    case SignatureRead::Why::kOpen:
    case SignatureRead::Why::kRead:
      read.outcome = SignatureRead::Outcome::kFailed;
      break;
    default:
      read.outcome = SignatureRead::Outcome::kNotABoxDisk;
  }
  return read;
}

enum class Received { kRecord, kNothing, kLate };

// The child's record within the deadline: kNothing when the child ended without sending it.
Received ReceiveRecord(int from_child, std::chrono::milliseconds limit, Record* record) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto* bytes = reinterpret_cast<std::uint8_t*>(record);
  std::size_t received = 0;
  while (received < sizeof(Record)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Received::kLate;
    pollfd ready{from_child, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return Received::kLate;
    if (polled < 0) return Received::kNothing;
    const ssize_t n = read(from_child, bytes + received, sizeof(Record) - received);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Received::kNothing;
    received += static_cast<std::size_t>(n);
  }
  return Received::kRecord;
}

}  // namespace

SignatureRead ReadSignatureWithin(const char* device, std::chrono::milliseconds limit) {
  SignatureRead late;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return late;
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return late;
  }
  if (child == 0) {
    // Left behind at the deadline, the child must not hold the caller's pipes open (udev
    // waits for the probe's output to close).
    close(pipe_ends[0]);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    const Record record = ReadInChild(device);
    (void)!write(pipe_ends[1], &record, sizeof record);
    _exit(0);
  }
  close(pipe_ends[1]);
  Record record;
  const Received received = ReceiveRecord(pipe_ends[0], limit, &record);
  close(pipe_ends[0]);
  if (received == Received::kLate) {
    // A child stuck in the kernel dies when its read returns; nobody waits for it.
    kill(child, SIGKILL);
    return late;
  }
  waitpid(child, nullptr, 0);
  if (received == Received::kNothing) record = {SignatureRead::Why::kRead, EIO};
  return FromRecord(record);
}
