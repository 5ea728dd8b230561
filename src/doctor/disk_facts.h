#pragma once
// What the doctor finds out about a disk that may be the box: read-only, never holding the
// disk open, and with the probe's time limit on the signature read (a disk that never answers
// does not hang the doctor).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "box_probe/signature_read.h"

struct DiskUser {
  std::string program;  // its command name
  pid_t pid = 0;
};

struct DiskFacts {
  std::string device;   // /dev/sdb
  std::string syspath;  // /sys/devices/.../block/sdb
  dev_t number = 0;
  bool usb = false;
  unsigned sector_bytes = 0;  // the logical sector size the kernel reports (0: unknown)
  SignatureRead signature;
  // The box version that udev's probe stored for the disk ('1', '2'), if any.
  std::optional<char> udev_box_version;
  std::vector<std::string> links;  // /dev/panel-box* naming it
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  // Mounted parts ("/dev/sdb1 on /media/usb"), what the kernel stacks on it (holders), and the
  // programs this user may see that have it or a part of it open.
  std::vector<std::string> mounts;
  std::vector<std::string> holders;
  std::vector<DiskUser> users;
};

// Every disk on the USB bus, in the kernel's order.
std::vector<std::string> UsbDisks();
// The facts of the block device at `device` (a path, links followed); none when it is no
// block device.
std::optional<DiskFacts> FactsOf(const std::string& device);
