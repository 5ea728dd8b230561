// Preloaded into the `panel` program by its benchmark (LD_PRELOAD): counts every heap
// allocation of the process into a shared file named by PANEL_ALLOCATION_COUNTER, which the
// benchmark reads while the program runs. Nothing else in the program changes.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "support/count_allocation.h"

namespace {

// Allocations before the file is mapped (the loader's, the C library's) count here first.
std::atomic<long> early_count{0};
std::atomic<std::atomic<long>*> counter{&early_count};

__attribute__((constructor)) void MapCounterFile() {
  const char* path = std::getenv("PANEL_ALLOCATION_COUNTER");
  if (path == nullptr) return;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  void* shared =
      mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (shared == MAP_FAILED) return;
  auto* shared_counter = static_cast<std::atomic<long>*>(shared);
  shared_counter->fetch_add(early_count.load(), std::memory_order_relaxed);
  counter.store(shared_counter);
}

}  // namespace

void CountAllocation() {
  counter.load(std::memory_order_relaxed)->fetch_add(1, std::memory_order_relaxed);
}
