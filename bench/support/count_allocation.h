#pragma once
// Called by the counting allocation functions once per heap allocation.

void CountAllocation();
