#pragma once
// What a running process costs, read from /proc: CPU time and wake-ups of all its threads,
// and its peak memory.

#include <sys/types.h>

#include <cstdint>

struct ProcessSample {
  std::int64_t cpu_ns = 0;   // time on a CPU, all threads (schedstat)
  std::int64_t wakeups = 0;  // voluntary context switches, all threads: each sleep ends in one
};

// Sums over the process's threads as they are now; zeros for a process that is gone.
ProcessSample SampleProcess(pid_t pid);
// The peak resident memory (VmHWM) in bytes; 0 when unknown.
std::int64_t PeakMemoryBytes(pid_t pid);
