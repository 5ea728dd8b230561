#pragma once
// A bounded wait for something another process or thread does that no event announces (a
// file appears, a process ends): the condition is looked at every few milliseconds.

#include <chrono>
#include <functional>

// Whether `condition` held within `limit` (its last result at the limit).
bool PollUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
