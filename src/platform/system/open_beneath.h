#pragma once
// Opening a path below a folder so that no name, link or ".." leads out of it.

#include <string>

// Opens `relative` below the folder `root_fd` with open(2)'s `flags` and `mode` (O_CLOEXEC is
// added). Links that stay below are followed (but for a link at the last name with
// O_NOFOLLOW, which fails with ELOOP); a way out (an absolute link, a link or ".." that climbs
// above the folder) fails with EACCES. The kernel's openat2 does the work; where
// it is missing (kernels before 5.6, qemu-user) the path is walked one name at a time.
int OpenBeneath(int root_fd, const std::string& relative, int flags, unsigned mode);

// The walk alone, with the same results as the kernel's resolution.
int OpenBeneathByWalking(int root_fd, const std::string& relative, int flags, unsigned mode);
