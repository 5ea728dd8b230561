// panel-box-number STATE_DIR MAJOR:MINOR: udev runs it for a disk that the probe found to be
// a box, and it prints the box's link, PANEL_BOX_LINK=panel-box for the first box and
// panel-box2 to panel-box5 for the others, or nothing when five boxes have one already.
//
// A box keeps its number while it stays plugged in, through every change event, and the
// lowest number no present box holds goes to a new one. Each number is a file in STATE_DIR
// naming the disk that holds it, by device number and by the kernel's disk sequence number
// (which no later disk ever gets again); a number whose disk is gone is free. Boxes plugged
// in together are numbered one after the other under a lock in STATE_DIR, which only its
// owner (root) may open, so no other user can hold that lock and stall every plug-in; the
// wait for it is bounded all the same. Exits with 0.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace {

constexpr int kMostBoxes = 5;
// Another run of this program holds the lock for a few milliseconds; udev waits minutes.
constexpr auto kLockWait = std::chrono::seconds(10);

std::string FirstLineOf(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// "MAJOR:MINOR DISKSEQ" of the disk; the sequence number is empty on kernels without one.
std::string DiskIdentity(const std::string& device_number) {
  return device_number + " " + FirstLineOf("/sys/dev/block/" + device_number + "/diskseq");
}

// Whether the disk that `claim` names is still there.
bool DiskPresent(const std::string& claim) {
  const std::string device_number = claim.substr(0, claim.find(' '));
  struct stat info {};
  return !device_number.empty() && stat(("/sys/dev/block/" + device_number).c_str(), &info) == 0 &&
         DiskIdentity(device_number) == claim;
}

// The state folder, made or tightened so that only this user may open it; false when it is
// not this user's own folder.
bool PrepareStateFolder(const std::string& state_dir) {
  mkdir(state_dir.c_str(), 0700);
  struct stat info {};
  if (lstat(state_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    return false;
  }
  return (info.st_mode & 077) == 0 || chmod(state_dir.c_str(), 0700) == 0;
}

// The lock file's descriptor, locked; -1 when it could not be had within kLockWait.
int TakeLock(const std::string& state_dir) {
  const int lock =
      open((state_dir + "/lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      close(lock);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lock;
}

std::string LinkName(int number) {
  return number == 1 ? "panel-box" : "panel-box" + std::to_string(number);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !std::regex_match(argv[2], std::regex("[0-9]+:[0-9]+"))) {
    std::fprintf(stderr, "usage: panel-box-number STATE_DIR MAJOR:MINOR\n");
    return 0;
  }
  const std::string state_dir = argv[1];
  if (!PrepareStateFolder(state_dir)) {
    std::fprintf(stderr, "panel-box-number: %s is not a folder of this user's only\n",
                 state_dir.c_str());
    return 0;
  }
  if (TakeLock(state_dir) < 0) {
    std::fprintf(stderr, "panel-box-number: cannot lock %s\n", state_dir.c_str());
    return 0;
  }
  const std::string identity = DiskIdentity(argv[2]);
  int number = 0;
  for (int candidate = 1; candidate <= kMostBoxes; ++candidate) {
    const std::string claim = FirstLineOf(state_dir + "/" + std::to_string(candidate));
    if (claim == identity) {
      number = candidate;
      break;
    }
    if (number == 0 && !DiskPresent(claim)) number = candidate;
  }
  if (number == 0) return 0;
  std::ofstream(state_dir + "/" + std::to_string(number), std::ios::trunc) << identity << '\n';
  std::printf("PANEL_BOX_LINK=%s\n", LinkName(number).c_str());
  return 0;
}
