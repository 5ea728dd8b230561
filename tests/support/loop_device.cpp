/*
 * Attaches a file to a free loop device by running losetup, and detaches it when the object goes.
 * Success leaves the device in path_; failure leaves path_ empty and the reason in error_, and the
 * destructor then has nothing to undo.
 */
#include "support/loop_device.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr char kLoopControl[] = "/dev/loop-control";

}  // namespace

int RunShellCommand(const std::string& command, std::string* output) {
  output->clear();
  // Error text joins the normal output, so the caller can quote it in a message.
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char chunk[256];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) output->append(chunk, n);
  const int status = pclose(pipe);
  // -1 also stands for a shell ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string LoopDevicesUnavailable() {
  if (access(kLoopControl, F_OK) != 0)
    return "this kernel has no loop devices (no /dev/loop-control)";
  if (access(kLoopControl, R_OK | W_OK) != 0) return "loop devices need root here";
  return {};
}

LoopDevice::LoopDevice(const std::string& backing_file, int sector_size, Partitions partitions) {
  std::string output;
  const std::string scan = partitions == Partitions::kScanned ? " --partscan" : "";
  const int status = RunShellCommand("losetup --sector-size " + std::to_string(sector_size) + scan +
                                         " --find --show '" + backing_file + "'",
                                     &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  // A zero status is not enough: the output must also be a device path, because the destructor
  // passes it to losetup.
  if (status == 0 && output.rfind("/dev/loop", 0) == 0) {
    path_ = output;
  } else {
    error_ = "losetup failed: " + output;
  }
}

LoopDevice::~LoopDevice() {
  if (path_.empty()) return;
  std::string output;
  RunShellCommand("losetup --detach " + path_, &output);
}
