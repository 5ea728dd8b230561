#pragma once
// The mounts this process sees (/proc/self/mountinfo), as the doctor looks at them: which
// devices are mounted where, and what holds a folder.

#include <string>
#include <vector>

struct Mount {
  std::string numbers;  // the mounted device, "MAJOR:MINOR"
  std::string point;
  std::string type;    // the file system
  std::string source;  // what was mounted, as mount names it
};

std::vector<Mount> Mounts();
