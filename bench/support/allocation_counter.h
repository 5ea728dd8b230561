#pragma once
// Counts every heap allocation of the benchmark binary that links this: the C allocator is
// replaced, and operator new allocates through it.

long AllocationCount();
