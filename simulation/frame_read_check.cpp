/*
 * Collects what one poll tick reads and judges it when the tick ends. TickStarted clears the
 * notes, MailboxRead fills them in, and TickEnded compares them with the idle count, which lives
 * on from tick to tick.
 */
#include "simulation/frame_read_check.h"

#include <string>

namespace simulation {
namespace {

constexpr int kIdlePollsPerForcedRead = 6;
constexpr std::uint32_t kFrameSectors = 10;

}  // namespace

void FrameReadCheck::TickStarted(bool full_polling, bool link_up) {
  in_tick_ = true;
  full_polling_ = full_polling;
  link_up_ = link_up;
  status_reads_ = 0;
  status_accepted_ = false;
  frame_read_ = false;
}

void FrameReadCheck::MailboxRead(std::uint32_t count, bool accepted, std::uint8_t page_data_flag) {
  if (!in_tick_) return;
  if (count == kFrameSectors) {
    // A ten-sector read is recognised by its size alone; of the other reads in a tick the first is
    // taken as the status read and later ones are ignored.
    frame_read_ = true;
  } else if (status_reads_++ == 0) {
    status_accepted_ = accepted;
    page_data_flag_ = page_data_flag;
  }
}

void FrameReadCheck::TickEnded(std::int64_t now_ms) {
  if (!in_tick_) return;
  in_tick_ = false;
  if (!link_up_) return;  // a reconnect, with no decision
  if (!full_polling_) {
    ++checked_ticks_;
    if (frame_read_) {
      log_.Report("ten-sector reads", "a status-only tick read ten sectors", now_ms);
    }
    return;
  }
  if (!status_accepted_) {
    idle_known_ = false;
    return;
  }
  if (page_data_flag_ != 0) {
    ++checked_ticks_;
    if (!frame_read_) {
      log_.Report("ten-sector reads", "the page-data flag was set and no ten-sector read followed",
                  now_ms);
    }
    return;
  }
  // Without a known count no verdict is possible, so these ticks are not added to checked_ticks_.
  if (!idle_known_) {
    // The count is known again at the read it forces.
    if (frame_read_) {
      idle_known_ = true;
      idle_polls_ = 0;
    }
    return;
  }
  ++checked_ticks_;
  // With five idle polls counted, this one makes six: the read is due and the count returns to 0.
  const bool due = ++idle_polls_ == kIdlePollsPerForcedRead;
  if (due) idle_polls_ = 0;
  if (due != frame_read_) {
    log_.Report("ten-sector reads",
                due ? "the sixth idle poll in a row read no ten sectors"
                    : "a ten-sector read came after " + std::to_string(idle_polls_) +
                          " idle polls with the page-data flag clear",
                now_ms);
  }
}

void FrameReadCheck::ProgramEnded() {
  in_tick_ = false;
  idle_known_ = true;
  idle_polls_ = 0;
}

}  // namespace simulation
