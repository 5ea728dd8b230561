/*
 * Keeps one atomic tally, raised per call and read at any time; relaxed order suffices as it
 * publishes no other data.
 */
#include "support/allocation_counter.h"

#include <atomic>

#include "support/count_allocation.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void CountAllocation() { allocations.fetch_add(1, std::memory_order_relaxed); }

long AllocationCount() { return allocations.load(std::memory_order_relaxed); }
