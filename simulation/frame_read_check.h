#pragma once
// Invariant 7, the ten-sector read cadence: a reference model of the poll tick's page-data
// decision says in which ticks a ten-sector read is due. Under full polling, after an
// accepted status read, a page-data flag that is set makes the read due; a clear flag counts
// an idle poll, and the sixth idle poll makes the read due and starts the count again.
// Status-only polling never reads ten sectors and leaves the count alone. After a status
// read the panel did not accept the decision rests on what its buffer last held, which the
// model does not follow: it checks again from the next forced read on.

#include <cstdint>

#include "simulation/failure_log.h"

namespace simulation {

class FrameReadCheck {
 public:
  explicit FrameReadCheck(FailureLog& log) : log_(log) {}

  // A poll tick starts: whether it polls fully (the page-polling flag is 1), and whether the
  // link is up (otherwise the tick only reconnects).
  void TickStarted(bool full_polling, bool link_up);
  // A read of the mailbox sector in this tick: its sector count, whether the panel accepts
  // it (at most one byte short), and the page-data flag it carries.
  void MailboxRead(std::uint32_t count, bool accepted, std::uint8_t page_data_flag);
  void TickEnded(std::int64_t now_ms);
  // The next program's count starts at 0.
  void ProgramEnded();

  std::uint64_t checked_ticks() const { return checked_ticks_; }

 private:
  FailureLog& log_;
  bool in_tick_ = false;
  bool full_polling_ = false;
  bool link_up_ = false;
  int status_reads_ = 0;
  bool status_accepted_ = false;
  std::uint8_t page_data_flag_ = 0;
  bool frame_read_ = false;
  bool idle_known_ = true;
  int idle_polls_ = 0;
  std::uint64_t checked_ticks_ = 0;
};

}  // namespace simulation
