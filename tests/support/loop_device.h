#pragma once
// A loop device over a file: a real kernel block device for the tests, with the logical
// sector size they ask for. Needs /dev/loop-control and the right to use it (root).

#include <string>

// Why loop devices cannot be used here, or empty when they can; tests skip with this message.
std::string LoopDevicesUnavailable();

class LoopDevice {
 public:
  enum class Partitions { kNotScanned, kScanned };

  // Attaches `backing_file` with `sector_size`-byte logical sectors; with kScanned the kernel
  // reads its partition table and makes a device for each partition (/dev/loopNp1, ...).
  LoopDevice(const std::string& backing_file, int sector_size,
             Partitions partitions = Partitions::kNotScanned);
  ~LoopDevice();  // detaches
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  bool attached() const { return !path_.empty(); }
  const std::string& path() const { return path_; }  // /dev/loopN
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

// Runs `command` through the shell; returns its exit status and puts stdout and stderr
// together in *output.
int RunShellCommand(const std::string& command, std::string* output);
