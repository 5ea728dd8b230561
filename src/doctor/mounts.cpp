/*
 * Reads the kernel's mount table line by line into Mount records; a line too short to name a mount
 * point is skipped.
 */
#include "doctor/mounts.h"

#include <fstream>
#include <sstream>

std::vector<Mount> Mounts() {
  std::vector<Mount> mounts;
  std::ifstream mountinfo("/proc/self/mountinfo");
  for (std::string line; std::getline(mountinfo, line);) {
    // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS"
    std::istringstream fields(line);
    std::string id, parent, root;
    Mount mount;
    if (!(fields >> id >> parent >> mount.numbers >> root >> mount.point)) continue;
    // The number of optional fields varies, so type and source are found from the separator.
    const std::size_t separator = line.find(" - ");
    if (separator != std::string::npos) {
      std::istringstream(line.substr(separator + 3)) >> mount.type >> mount.source;
    }
    mounts.push_back(std::move(mount));
  }
  return mounts;
}
