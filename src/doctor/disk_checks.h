#pragma once
// The doctor's look at the box: which USB disks there are, which is a box, and whether the
// panel (its service user, and the user asking) can use each box through its link.

#include <string>
#include <vector>

#include "doctor/doctor_check.h"
#include "shell/command_line.h"

// `devices` are the panel's --dsk options: the links it opens, in order. Besides the USB
// disks and those, the doctor looks at `named_disks` (paths), as any other disk may be the box.
DoctorChecks CheckDisks(const std::vector<DeviceOption>& devices,
                        const std::vector<std::string>& named_disks);
