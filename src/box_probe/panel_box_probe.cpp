// panel-box-probe DEVICE: udev runs it for each USB disk that appears or changes, to tell
// whether the disk is an interface box. It prints PANEL_BOX_VERSION=1 or =2 when the
// signature sector holds the box's signature, and nothing otherwise; it always exits with 0,
// so a plain disk costs udev nothing but one read.
//
// It reads the signature sector only, read-only and past the page cache, and opens nothing
// but DEVICE. A disk that does not answer within a second is no box, and the probe prints
// PANEL_BOX_UNANSWERED=1 (so the rule can keep what a change event found busy as it was): the
// open and the read happen in a child process that the probe leaves behind at the deadline. A read
// stuck in the kernel cannot be interrupted, and a thread of the probe's own would keep the probe,
// and so udev's event, waiting with it.

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "app/link_state.h"
#include "link/box_signature.h"

namespace {

constexpr auto kAnswerDeadline = std::chrono::seconds(1);
// The box answers in the mailbox sector, so it has at least that many sectors.
constexpr std::uint64_t kLeastBoxBytes = (std::uint64_t{kMailboxSector} + 1) * kSectorBytes;
// Direct transfers need a buffer aligned to the device's memory alignment; a page is enough.
constexpr std::size_t kBufferAlignment = 4096;

// The child's part: the signature sector of `device` into `answer`, or nothing when the
// device is no block device of 512-byte sectors and the box's size, or cannot be read.
[[noreturn]] void ReadSignatureSector(const char* device, int answer) {
  alignas(kBufferAlignment) std::uint8_t sector[kSectorBytes];
  const int fd = open(device, O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  int logical_sector = 0;
  std::uint64_t bytes = 0;
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISBLK(info.st_mode) &&
      ioctl(fd, BLKSSZGET, &logical_sector) == 0 &&
      logical_sector == static_cast<int>(kSectorBytes) && ioctl(fd, BLKGETSIZE64, &bytes) == 0 &&
      bytes >= kLeastBoxBytes &&
      pread(fd, sector, kSectorBytes, off_t{kSignatureSector} * kSectorBytes) ==
          static_cast<ssize_t>(kSectorBytes)) {
    // One write below the pipe's atomic size: the parent gets the whole sector or nothing.
    (void)!write(answer, sector, kSectorBytes);
  }
  _exit(0);
}

enum class Answer { kSector, kNone, kLate };

// The sector the child sends within the deadline: kNone when it ended without one, kLate when
// the deadline came first.
Answer ReceiveSector(int answer, std::uint8_t* sector) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  std::size_t received = 0;
  while (received < kSectorBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Answer::kLate;
    pollfd ready{answer, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return Answer::kLate;
    if (polled < 0) return Answer::kNone;
    const ssize_t n = read(answer, sector + received, kSectorBytes - received);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Answer::kNone;  // the child ended without an answer
    received += static_cast<std::size_t>(n);
  }
  return Answer::kSector;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: panel-box-probe DEVICE\n");
    return 0;
  }
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return 0;
  const pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    // Left behind at the deadline, the child must not hold udev's pipes open.
    close(pipe_ends[0]);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    ReadSignatureSector(argv[1], pipe_ends[1]);
  }
  close(pipe_ends[1]);
  std::uint8_t sector[kSectorBytes];
  const Answer answer = ReceiveSector(pipe_ends[0], sector);
  if (answer == Answer::kSector && SignatureMatches(sector)) {
    std::printf("PANEL_BOX_VERSION=%c\n", sector[kSignatureVersionByte]);
  }
  if (answer == Answer::kLate) {
    std::printf("PANEL_BOX_UNANSWERED=1\n");
    // A child stuck in the kernel dies when its read returns; nobody waits for it.
    kill(child, SIGKILL);
  } else {
    waitpid(child, nullptr, 0);
  }
  return 0;
}
