#pragma once
// What an HACCEL points to: the entries of one accelerator table, owned by the resource set.

#include <vector>

#include "platform/win_types.h"

struct AcceleratorTable {
  std::vector<ACCEL> entries;
};
