#pragma once
// The system's tools the check runs (mkfs, fsck, losetup, mount), and the loop devices and
// mounts it holds while it works.

#include <filesystem>
#include <string>
#include <vector>

namespace crash {

struct CommandResult {
  int exit_code = -1;  // -1: it could not run or was killed
  std::string output;  // standard output and error together
};

CommandResult RunCommand(const std::vector<std::string>& argv);
// Runs `argv`; throws std::runtime_error with its output unless it exits with one of `ok`.
std::string RunOrThrow(const std::vector<std::string>& argv, std::vector<int> ok = {0});

// A loop device over a file, detached when destroyed.
class LoopDevice {
 public:
  explicit LoopDevice(const std::filesystem::path& file);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }
  // Sends the device a flush, as a file system's sync does.
  void Flush() const;

 private:
  std::string path_;
};

// A file system mounted on a folder by the kernel (mount -t `type`), unmounted when
// destroyed.
class Mount {
 public:
  Mount(const std::string& type, const std::string& device, const std::filesystem::path& dir);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  std::filesystem::path dir_;
};

}  // namespace crash
