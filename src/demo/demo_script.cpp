/*
 * Runs timed demo actions on one thread. Each pass of Run finds the earliest action still to come,
 * sleeps until then or until the destructor sets stop_, and carries out whatever is due. Progress
 * lives in Run's local variables, so stop_ is the only changing state the two threads share, and
 * mutex_ guards it.
 */
#include "demo/demo_script.h"

#include <cstdio>
#include <optional>

#include "platform/host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kShowDelay = std::chrono::milliseconds(1500);
constexpr auto kFirstTypedKey = std::chrono::seconds(3);
constexpr auto kTypedKeyPeriod = std::chrono::seconds(1);

}  // namespace

DemoScript::DemoScript(const DemoScriptOptions& options, sim::SimulatedBox* box,
                       const StandIns& stand_ins, std::function<void()> end)
    : options_(options), box_(box), stand_ins_(stand_ins), end_(std::move(end)) {
  thread_ = std::thread([this] { Run(); });
}

DemoScript::~DemoScript() {
  {
    // Set under the lock, or the change could fall between the thread's check of stop_ and its
    // sleep, and the wake-up would be lost.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  thread_.join();
}

void DemoScript::Run() {
  const Clock::time_point start = Clock::now();
  const bool shows_panel = box_ != nullptr && options_.show_panel;
  const bool ends = options_.end_after.count() > 0;
  const bool saves_screen = !options_.periodic_screenshot.empty();
  bool asked_for_panel = false;
  bool screenshot_failed = false;  // said once until one succeeds again
  bool ended = false;
  std::size_t typed = 0;
  Clock::time_point next_screenshot = start;
  const auto typed_key_due = [&] {
    // Counted from the start, so delays do not add up: with two keys typed, the third is due at 3
    // + 2 = 5 s.
    return start + kFirstTypedKey + kTypedKeyPeriod * static_cast<int>(typed);
  };
  std::unique_lock lock(mutex_);
  while (!stop_) {
    std::optional<Clock::time_point> due;
    const auto consider = [&due](Clock::time_point when) {
      if (!due || when < *due) due = when;
    };
    if (shows_panel && !asked_for_panel) consider(start + kShowDelay);
    if (typed < options_.typed_keys.size()) consider(typed_key_due());
    if (saves_screen) consider(next_screenshot);
    if (ends && !ended) consider(start + options_.end_after);
    if (!due) {
      stop_changed_.wait(lock, [this] { return stop_; });
      return;
    }
    if (stop_changed_.wait_until(lock, *due, [this] { return stop_; })) return;
    // The actions run unlocked, so a slow screenshot does not hold up the setting of stop_; the
    // destructor's join still waits for it to finish.
    lock.unlock();
    const Clock::time_point now = Clock::now();
    if (shows_panel && !asked_for_panel && now - start >= kShowDelay) {
      asked_for_panel = true;
      box_->QueueKeyCode(0x53);
    }
    if (typed < options_.typed_keys.size() && now >= typed_key_due()) {
      HandleDemoKey(box_, stand_ins_, options_.typed_keys[typed++], false);
    }
    if (saves_screen && now >= next_screenshot) {
      // Counted from now, so saves missed during a delay are not made up in a burst.
      next_screenshot = now + options_.screenshot_period;
      const bool saved = host::SaveScreenshot(options_.periodic_screenshot);
      if (!saved && !screenshot_failed) {
        std::fprintf(stderr, "panel: could not write %s\n", options_.periodic_screenshot.c_str());
      }
      screenshot_failed = !saved;
    }
    if (ends && !ended && now - start >= options_.end_after) {
      ended = true;
      // Runs on this thread, so it must not destroy the DemoScript, whose destructor joins this
      // thread. The loop goes on until stop_ is set.
      end_();
    }
    lock.lock();
  }
}
