#pragma once
// The whole panel under one seed: events drawn by weight, the program on one thread and one
// virtual clock, faults of the box and the card, and the invariants checked after every
// step and at every packet, tick and frame. Everything random comes from the seed, so a run
// is the same every time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/command_queue.h"
#include "simulation/box_under_test.h"
#include "simulation/event_weights.h"
#include "simulation/failure_log.h"
#include "simulation/frame_read_check.h"
#include "simulation/held_button_check.h"
#include "simulation/key_table_check.h"
#include "simulation/late_timer_check.h"
#include "simulation/mirror_check.h"
#include "simulation/packet_accounting.h"
#include "simulation/panel_program.h"
#include "simulation/poll_cadence_check.h"
#include "simulation/random.h"
#include "simulation/repaint_cadence_check.h"
#include "simulation/settings_check.h"

namespace simulation {

struct SimulationOptions {
  std::uint64_t seed = 1;
  std::int64_t duration_ms = 3600 * 1000;
  EventWeights weights;
  // A folder of this run's own: the storage card lives in it.
  std::filesystem::path work_dir;
};

struct SimulationResult {
  std::int64_t simulated_ms = 0;
  std::uint64_t events = 0;
  std::uint64_t steps = 0;
  std::uint64_t programs = 0;
  std::optional<InvariantFailure> failure;
  std::uint64_t failure_step = 0;
  PacketCounts packets;
  std::uint64_t touch_presses = 0;
  std::uint64_t touch_releases = 0;
  // Releases the full queue dropped: the factory unit then sees its button held until the
  // next release, as the queue's rule has it.
  std::uint64_t touch_releases_dropped = 0;
  std::uint64_t poll_ticks = 0;
  std::int64_t longest_poll_gap_ms = 0;
  std::uint64_t mirror_checks = 0;
  std::uint64_t settings_saves = 0;
  std::uint64_t power_cuts = 0;  // in the middle of a save
  std::uint64_t keys_checked = 0;
  std::uint64_t frame_read_ticks_checked = 0;
  std::uint64_t still_repaints = 0;  // asked for by the poll cycle for a still display
  std::uint64_t late_timer_ticks = 0;
  std::int64_t latest_timer_ms = 0;  // the most a timer came after it was due
  // Of every packet that reached the box, in order: equal digests, equal runs.
  std::uint64_t digest = 0;
};

class Simulation : private CommandQueue::Observer,
                   private BoxUnderTest::Observer,
                   private PanelProgram::TickObserver {
 public:
  explicit Simulation(SimulationOptions options);
  ~Simulation() override;
  SimulationResult Run();

 private:
  struct TouchAction {
    std::int64_t at_ms;
    int x;
    int y;
    bool down;
  };

  std::int64_t Now() const;
  // Runs the program (or the pause between two programs) up to `until_ms`.
  void AdvanceTo(std::int64_t until_ms);
  void StartProgram();
  void EndProgram();
  void Restart(std::int64_t pause_ms);
  void AfterStep();
  bool MirrorSettled();
  // Notes a display mode other than the one the panel starts in.
  void WatchMode();

  void DrawEvent();
  void Touch(int x, int y, bool down);
  void ScheduleTouch(int x, int y, std::int64_t down_in_ms, std::int64_t held_ms);
  void PressUnitButton();
  std::uint8_t TableKey();
  void DamageSettingsFile();

  // CommandQueue::Observer
  void Enqueued(const CommandPacket& packet, bool kept) override;
  void Dequeued(const std::uint8_t* sector) override;
  // BoxUnderTest::Observer
  void MailboxWritten(const std::uint8_t* sector, bool ok) override;
  void MailboxRead(std::uint32_t count, bool ok, std::uint32_t moved,
                   const std::uint8_t* data) override;
  void FrameRead(const FramePages* pages) override;
  // PanelProgram::TickObserver
  void TickStarted() override;
  void TickEnded() override;
  // Every message a window procedure of the program gets, and its end: keys, repaints and
  // timer ticks are watched.
  static void ObserveProcedure(void* context, HWND window, UINT message, WPARAM wparam);
  static void ObserveReturn(void* context, HWND window, UINT message, WPARAM wparam);
  // Every arming and stopping of a timer.
  static void ObserveTimer(void* context, HWND window, UINT_PTR id, std::uint32_t interval_ms);
  // The interval the panel must arm `id` of `window` with now: 0 for no timer of the panel.
  std::int64_t WantedInterval(HWND window, UINT_PTR id) const;
  PanelView ViewPanel() const;
  // The program has taken every message that was ready.
  void ProgramIdle();

  const SimulationOptions options_;
  Random random_;
  std::filesystem::path card_;
  std::shared_ptr<BoxUnderTest> box_;
  std::unique_ptr<PanelProgram> program_;
  std::int64_t idle_now_ms_ = 0;     // the time while no program runs
  std::int64_t restart_at_ms_ = -1;  // when the next program starts, while none runs

  FailureLog failures_;
  PacketAccounting accounting_{failures_};
  HeldButtonCheck held_button_{failures_};
  MirrorCheck mirror_{failures_};
  SettingsCheck settings_;
  PollCadenceCheck cadence_{failures_};
  KeyTableCheck key_table_{failures_};
  FrameReadCheck frame_reads_{failures_};
  RepaintCadenceCheck repaint_cadence_{failures_};
  LateTimerCheck late_timers_{failures_};

  std::vector<TouchAction> touches_;  // scheduled, in time order
  bool finger_down_ = false;
  bool in_tick_ = false;
  bool full_polling_tick_ = false;  // the polling the running tick chose as it started
  std::int64_t last_touch_ms_ = -1000000;
  std::int64_t next_mirror_check_ms_ = 0;
  bool mode_changed_ = false;
  bool have_frame_ = false;
  bool power_cut_due_ = false;  // the card's power goes at a point of the next save
  FramePages frame_{};
  SimulationResult result_;
};

}  // namespace simulation
