/*
 * Keeps its own count of poll ticks and reports where the panel's counter or its repaint requests
 * part from it. A tick runs from TickStarted through key, frame and re-arm calls to TickEnded,
 * which adds the tick and then judges it; frames sent outside a tick are ignored.
 */
#include "simulation/repaint_cadence_check.h"

#include <string>

namespace simulation {

void RepaintCadenceCheck::TickStarted(std::uint32_t counter, std::int64_t now_ms) {
  if (counter != count_ && counter != 0) {
    log_.Report("still display repaint",
                "the repaint counter went from " + std::to_string(count_) + " to " +
                    std::to_string(counter) + " between two poll ticks (only a reset to 0 may)",
                now_ms);
  }
  // Taken over even after a report, so the same jump does not fail the ticks that follow.
  count_ = counter;
  in_tick_ = true;
  rearmed_ = false;
  requests_ = 0;
}

void RepaintCadenceCheck::FrameReadySent() {
  if (!in_tick_) return;
  if (rearmed_) {
    ++requests_;
  } else {
    count_ = 0;  // a changed frame was drawn
  }
}

void RepaintCadenceCheck::TickEnded(std::uint32_t counter, std::int64_t now_ms) {
  if (!in_tick_) return;
  in_tick_ = false;
  ++count_;
  // count_ already includes this tick: 9 before it gives 10 and wants no repaint, 10 gives 11 and
  // wants one.
  const int wanted = count_ >= kStillRepaintTick ? 1 : 0;
  still_repaints_ += static_cast<std::uint64_t>(requests_);
  if (requests_ != wanted) {
    log_.Report("still display repaint",
                "the poll tick " + std::to_string(count_) +
                    " ticks after the last repaint asked for " + std::to_string(requests_) +
                    " repaints, wants " + std::to_string(wanted) + " (one at every tick from the " +
                    std::to_string(kStillRepaintTick) + "th on)",
                now_ms);
  }
  if (counter != count_) {
    log_.Report("still display repaint",
                "the repaint counter is " + std::to_string(counter) + " after a poll tick, wants " +
                    std::to_string(count_),
                now_ms);
  }
}

}  // namespace simulation
