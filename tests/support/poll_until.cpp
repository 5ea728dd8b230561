/*
 * Checks the condition, sleeps briefly and checks again until it holds or the deadline passes.
 */
#include "support/poll_until.h"

#include <thread>

namespace {

constexpr std::chrono::milliseconds kPollPeriod{5};

}  // namespace

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // One last look, in case it became true since the previous check.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(kPollPeriod);
  }
  return true;
}
