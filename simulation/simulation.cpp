/*
 * Drives one panel program after another against a simulated box, in simulated time, with touches,
 * keys and faults drawn from a seeded random source, until the time is up or a checker reports a
 * failure. Run picks the earlier of the next waiting touch and the next random event, AdvanceTo
 * lets the program run up to it, and AfterStep compares the state left behind. In between, the
 * observer callbacks pass packets, mailbox traffic, ticks, messages and timers to the checkers.
 * The callbacks depend on in_tick_ and program_ to tell whose work they see, so EndProgram resets
 * all state tied to one program.
 */
#include "simulation/simulation.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/messages.h"

namespace simulation {
namespace {

constexpr std::int64_t kMinEventGapMs = 20;
constexpr std::int64_t kMaxEventGapMs = 4000;
// The device thread's discovery loop waits 200 ms between passes.
constexpr std::int64_t kDiscoveryWaitMs = 200;
// Long enough for the repaint counter to cover a glow drawn over the strip.
constexpr std::int64_t kMirrorSettleMs = 2000;
constexpr std::int64_t kMirrorCheckPeriodMs = 5000;

constexpr char kSettingsFile[] = "qvSET.DAT";
// The box's mailbox layout, as the box writes it.
constexpr std::size_t kMailboxPageDataFlag = 505;

// The right and bottom edges belong to the area: the whole screen is passed as 0 to width - 1 and
// 0 to height - 1.
struct Area {
  int left;
  int top;
  int right;
  int bottom;
};
// The panel's buttons and cells, by groups, and the strip.
constexpr Area kButtonAreas[] = {
    {51, 1, 739, 49},      // top bar: NAVI, AUX and USB cells, SCREEN, BSM, EJECT
    {1, 71, 79, 291},      // left column
    {721, 71, 799, 291},   // right column
    {121, 296, 699, 344},  // presets
    {16, 361, 779, 419},   // bottom row
    {0, 431, 119, 479},    // POWER
    {201, 101, 599, 249},  // display window
    {240, 0, 559, 58},     // the strip, where it is shown
};
// Between the buttons: the gaps of the side columns and the bottom row, the screen's edges.
constexpr Area kDeadZones[] = {
    {0, 71, 0, 291}, {0, 132, 79, 132}, {721, 215, 799, 215}, {0, 420, 799, 430},
    {0, 0, 770, 0},  {80, 60, 720, 70}, {700, 300, 720, 350},
};
// Around the close box (x 771 to 799, y 0 to 29), not on it.
constexpr Area kNearCloseBox[] = {{740, 0, 770, 40}, {771, 30, 799, 45}};
// A touch that the program takes here makes it quit; Run then returns false and a restart is
// planned.
constexpr Area kCloseBox = {771, 0, 799, 29};
constexpr Area kAuxCell = {151, 1, 249, 49};

// The panel's timers and the intervals they are armed with.
constexpr UINT_PTR kStatusTimer = 1;
constexpr UINT_PTR kSettingsTimer = 2;
constexpr UINT_PTR kTouchRepeatTimer = 3;
constexpr UINT_PTR kPollTimer = 20;
constexpr std::int64_t kStatusIntervalMs = 400;
constexpr std::int64_t kSettingsIntervalMs = 5100;
constexpr std::int64_t kTouchRepeatIntervalMs = 270;
constexpr std::int64_t kFirstPollMs = 100;
constexpr std::int64_t kFullPanelPollMs = 30;
constexpr std::int64_t kStripPollMs = 120;
constexpr std::int64_t kStatusOnlyPollMs = 300;

// Repeated codes are drawn more often: 0x53 fills 3 of the 15 places, so it comes once in five
// draws. The table also tells kUnknownKey which codes to avoid, so a code added here is no longer
// drawn there.
constexpr std::uint8_t kKeyTable[] = {0x53, 0x53, 0x53, 0x82, 0x82, 0x3A, 0x83, 0x83,
                                      0x81, 0x56, 0x51, 0x52, 0x34, 0x35, 0x37};

constexpr sim::UnitButton kUnitButtons[] = {
    sim::UnitButton::kPreset1,  sim::UnitButton::kPreset2,    sim::UnitButton::kPreset4,
    sim::UnitButton::kVolUp,    sim::UnitButton::kVolDown,    sim::UnitButton::kSeekUp,
    sim::UnitButton::kSeekDown, sim::UnitButton::kScan,       sim::UnitButton::kCd,
    sim::UnitButton::kFm,       sim::UnitButton::kAm,         sim::UnitButton::kInfo,
    sim::UnitButton::kSetup,    sim::UnitButton::kFileMenuUp, sim::UnitButton::kFolderUp,
    sim::UnitButton::kEnter,    sim::UnitButton::kPower,
};

// Each area is equally likely whatever its size, so a small button is hit as often as a large one.
template <std::size_t N>
const Area& PickArea(Random& random, const Area (&areas)[N]) {
  return areas[random.Below(N)];
}

Packet PacketOf(const CommandPacket& packet) { return packet.bytes; }

// FNV-1a over 64 bits: the hash so far goes in and the new one comes out, so chained calls depend
// on the order of the bytes as well as on their values.
std::uint64_t Fnv(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

}  // namespace

Simulation::Simulation(SimulationOptions options)
    : options_(std::move(options)),
      random_(options_.seed),
      card_(options_.work_dir / "storage-card"),
      settings_(failures_, card_ / kSettingsFile) {
  // An earlier run may have left a settings file here, which would change what the first program
  // loads.
  std::filesystem::remove_all(card_);
  std::filesystem::create_directories(card_);
  sim::SimulatedBox::Options box_options;
  // The draws from random_ form one sequence: another draw added or moved, here or in the events,
  // changes everything that a given seed produces after it.
  box_options.garbage_seed = static_cast<std::uint32_t>(random_.Next());
  // The box asks for the time through this object, so its clock goes on across the pauses between
  // programs.
  auto clock = [this] { return Now(); };
  auto box = std::make_shared<sim::SimulatedBox>(box_options, clock);
  box_ = std::make_shared<BoxUnderTest>(box, clock, random_.Next());
  box_->SetObserver(this);
  result_.digest = 0xCBF29CE484222325ull;
}

Simulation::~Simulation() {
  // The program goes first, as it works on the card folder removed next.
  program_.reset();
  std::filesystem::remove_all(card_);
}

// With no program the time stands at idle_now_ms_, which EndProgram takes from the program's clock
// and AdvanceTo moves on. A new program starts from that value, so the time never jumps back at a
// restart.
std::int64_t Simulation::Now() const { return program_ ? program_->Now() : idle_now_ms_; }

SimulationResult Simulation::Run() {
  StartProgram();
  std::int64_t next_event_ms = Now();
  while (Now() < options_.duration_ms && !failures_.failed()) {
    ++result_.steps;
    const std::int64_t next_touch_ms =
        touches_.empty() ? options_.duration_ms : touches_.front().at_ms;
    // A touch due at the same millisecond as an event goes first. The front touch is the earliest
    // because DrawEvent adds touches only when none is waiting, each press before its release.
    const bool touch_first = !touches_.empty() && next_touch_ms <= next_event_ms;
    AdvanceTo(touch_first ? next_touch_ms : next_event_ms);
    if (failures_.failed()) break;
    if (touch_first) {
      // The program may have ended meanwhile, and its touches with it.
      if (touches_.empty()) continue;
      // Copied out and removed before it is delivered, since Touch can end the program, which
      // clears the list.
      const TouchAction action = touches_.front();
      touches_.erase(touches_.begin());
      Touch(action.x, action.y, action.down);
    } else {
      DrawEvent();
      ++result_.events;
      // Counted from the time after the event, as a load event moves the clock by itself.
      next_event_ms = Now() + random_.Between(kMinEventGapMs, kMaxEventGapMs);
    }
    AfterStep();
  }
  // Comes before the results are collected: the checkers close their accounts here, and a failure
  // they report at this point still reaches the result.
  if (program_) EndProgram();
  result_.simulated_ms = Now();
  if (failures_.failed()) {
    result_.failure = failures_.first();
    result_.failure_step = result_.steps;
  }
  result_.packets = accounting_.counts();
  result_.touch_presses = held_button_.presses();
  result_.touch_releases = held_button_.releases();
  result_.poll_ticks = cadence_.ticks();
  result_.longest_poll_gap_ms = cadence_.longest_gap_ms();
  result_.mirror_checks = mirror_.checks();
  result_.settings_saves = settings_.saves();
  result_.keys_checked = key_table_.keys();
  result_.still_repaints = repaint_cadence_.still_repaints();
  result_.late_timer_ticks = late_timers_.late_ticks();
  result_.latest_timer_ms = late_timers_.latest_ms();
  result_.frame_read_ticks_checked = frame_reads_.checked_ticks();
  return result_;
}

// Runs in slices, because the program may quit, lose its power or be absent for part of the time.
// The loop ends at until_ms or at the first failure.
void Simulation::AdvanceTo(std::int64_t until_ms) {
  while (Now() < until_ms && !failures_.failed()) {
    if (!program_) {
      // With until_ms at 5000 and a restart due at 3200, the idle clock goes to 3200, the program
      // starts there, and the next passes run it up to 5000.
      idle_now_ms_ = std::min(until_ms, restart_at_ms_);
      if (idle_now_ms_ >= restart_at_ms_) StartProgram();
      continue;
    }
    std::int64_t slice = until_ms - Now();
    if (!program_->link_started()) {
      if (program_->FollowLink()) {
        cadence_.LinkStarted(Now());
      } else {
        // Until the link starts, a slice is at most 200 ms, so FollowLink is tried again at the
        // pace of the discovery loop; afterwards the whole remaining time is one slice.
        slice = std::min(slice, kDiscoveryWaitMs);
      }
    }
    if (!program_->Run(static_cast<std::uint32_t>(std::max<std::int64_t>(slice, 0)))) {
      // The program quit (the close box).
      Restart(random_.Between(500, 3000));
      continue;
    }
    ProgramIdle();
    // Looked at only after Run has returned, so the program finishes its slice with the power
    // already gone. The checker must read the settings before Restart destroys the program that
    // holds them.
    if (power_cut_due_ && host::StoragePowerCut()) {
      // The power went during a save: the program goes with it.
      power_cut_due_ = false;
      settings_.PowerCut(program_->app().settings);
      ++result_.power_cuts;
      Restart(random_.Between(500, 3000));
    }
  }
}

void Simulation::StartProgram() {
  restart_at_ms_ = -1;
  // Reads the card before the program exists, so that nothing the program does at start-up can
  // colour the expected values.
  settings_.ProgramStarting();
  PanelProgram::Options program_options;
  program_options.storage_card = card_;
  program_options.start_ms = idle_now_ms_;
  // The process number keeps the instance names of two simulations running side by side apart.
  program_options.instance_namespace = "simulation-" + std::to_string(getpid());
  PanelProgram::TickObserver& ticks = *this;
  program_ = std::make_unique<PanelProgram>(program_options, box_, ticks);
  ++result_.programs;
  // The observers are set before StartUp, since the main window already arms timers while it is
  // created, and those must be checked too.
  program_->app().queue.SetObserver(this);
  host::SetProcedureObserver(&Simulation::ObserveProcedure, this);
  host::SetProcedureReturnObserver(&Simulation::ObserveReturn, this);
  host::SetTimerObserver(&Simulation::ObserveTimer, this);
  if (!program_->StartUp()) {
    // The program stays in place after this; the reported failure stops the loops in AdvanceTo and
    // Run, and Run then ends it.
    failures_.Report("no crash", "the program's start-up failed", Now());
    return;
  }
  settings_.ProgramStarted(program_->app().settings, Now());
  // A first try at once; if the link does not start here, AdvanceTo repeats it.
  if (program_->FollowLink()) cadence_.LinkStarted(Now());
}

// Every way out of a program passes through here: quitting, a power cut, a restart, a settings
// fault and the end of the run. The checkers are told first, while the program's clock can still
// be read.
void Simulation::EndProgram() {
  accounting_.ProgramEnded(box_->box().PacketCount(), Now());
  held_button_.ProgramEnded();
  cadence_.ProgramEnded();
  key_table_.ProgramEnded();
  repaint_cadence_.ProgramEnded();
  late_timers_.ProgramEnded();
  frame_reads_.ProgramEnded();
  // Must come before the reset, or the time of the ended program would be lost and Now would fall
  // back to an older value.
  idle_now_ms_ = program_->Now();
  program_.reset();
  // Touches still waiting were meant for the old program and must not reach the next one.
  touches_.clear();
  finger_down_ = false;
  in_tick_ = false;
  mode_changed_ = false;
  have_frame_ = false;
  power_cut_due_ = false;  // the card's power comes back with the next program
}

// Only notes when the next program is due; AdvanceTo starts it once the idle clock gets there.
void Simulation::Restart(std::int64_t pause_ms) {
  EndProgram();
  restart_at_ms_ = idle_now_ms_ + pause_ms;
}

void Simulation::AfterStep() {
  if (!program_ || failures_.failed()) return;
  App& app = program_->app();
  // Comes before the mirror check, which is told whether the program has ever been seen outside
  // the full panel mode.
  WatchMode();
  if (program_->link_started()) cadence_.Check(Now());
  settings_.Check(app.settings, Now());
  if (MirrorSettled()) {
    next_mirror_check_ms_ = Now() + kMirrorCheckPeriodMs;
    mirror_.Check(app, frame_, mode_changed_, Now());
  }
}

// The mode is sampled at the start and end of ticks, after touches and after steps. Once set, the
// flag stays until the program ends.
void Simulation::WatchMode() {
  if (program_ && program_->app().panel.display_mode != kFullPanelMode) mode_changed_ = true;
}

// The mirror is compared only when the screen should be at rest: a frame has been read, no finger
// is down, the last touch is 2000 ms old, the window is visible, standby is 0 and drawn_mode has
// caught up with display_mode. At any other moment a difference could be a redraw still on its
// way.
bool Simulation::MirrorSettled() {
  const App& app = program_->app();
  return have_frame_ && !finger_down_ && Now() >= next_mirror_check_ms_ &&
         Now() - last_touch_ms_ >= kMirrorSettleMs && IsWindowVisible(app.main_window) &&
         app.panel.standby == 0 && app.panel.drawn_mode == app.panel.display_mode;
}

void Simulation::Touch(int x, int y, bool down) {
  if (!program_) return;
  finger_down_ = down;
  last_touch_ms_ = Now();
  // The press is announced before the touch is injected and the release only after the program has
  // handled it, so packets built while handling either one fall inside the press.
  if (down) held_button_.FingerDown(Now());
  cadence_.TouchHandled();
  host::InjectTouch(x, y, down);
  // A slice of 0 ms lets the program handle the touch at the time it was made. If the touch made
  // it quit, EndProgram closes the press in held_button_ and FingerUp is left out.
  if (!program_->Run(0)) {
    Restart(random_.Between(500, 3000));
    return;
  }
  ProgramIdle();
  WatchMode();
  if (!down) held_button_.FingerUp(Now());
}

// At 10000, with a delay of 150 and a hold of 400, the press is due at 10150 and the release at
// 10550.
void Simulation::ScheduleTouch(int x, int y, std::int64_t down_in_ms, std::int64_t held_ms) {
  const std::int64_t down_at = Now() + down_in_ms;
  touches_.push_back({down_at, x, y, true});
  touches_.push_back({down_at + held_ms, x, y, false});
}

void Simulation::PressUnitButton() {
  const sim::UnitButton button = kUnitButtons[random_.Below(std::size(kUnitButtons))];
  box_->box().WithUnit([button](sim::FactoryUnit& unit, std::int64_t now_ms) {
    // Press and release carry the same time, so the button is never held.
    unit.Press(button, now_ms);
    unit.Release(now_ms);
  });
}

std::uint8_t Simulation::TableKey() { return kKeyTable[random_.Below(std::size(kKeyTable))]; }

void Simulation::DrawEvent() {
  std::int64_t pick = static_cast<std::int64_t>(random_.Below(options_.weights.total()));
  EventKind kind = EventKind::kTap;
  // Takes the weights off the pick until it falls below 0. With weights 5, 3 and 2 a pick of 6
  // goes to 1, then to -2, which chooses the second kind; a kind of weight 0 is never chosen.
  for (std::size_t i = 0; i < kEventKinds; ++i) {
    pick -= options_.weights.weights[i];
    if (pick < 0) {
      kind = static_cast<EventKind>(i);
      break;
    }
  }
  // A touch still waiting counts as well, so a new gesture cannot mix with one already planned. An
  // event dropped for this reason still counts as an event.
  const bool touching = finger_down_ || !touches_.empty();
  auto point_in = [this](const Area& area, int* x, int* y) {
    *x = random_.Between(area.left, area.right);
    *y = random_.Between(area.top, area.bottom);
  };
  int x = 0;
  int y = 0;
  switch (kind) {
    case EventKind::kTap:
    case EventKind::kHold:
    case EventKind::kSlide:
    case EventKind::kDeadZone:
    case EventKind::kNearCloseBox:
    case EventKind::kCloseBox:
    case EventKind::kTouchAnywhere: {
      if (touching) break;  // one finger at a time
      if (kind == EventKind::kDeadZone) {
        point_in(PickArea(random_, kDeadZones), &x, &y);
      } else if (kind == EventKind::kNearCloseBox) {
        point_in(PickArea(random_, kNearCloseBox), &x, &y);
      } else if (kind == EventKind::kCloseBox) {
        point_in(kCloseBox, &x, &y);
      } else if (kind == EventKind::kTouchAnywhere) {
        point_in({0, 0, host::kScreenWidth - 1, host::kScreenHeight - 1}, &x, &y);
      } else {
        point_in(PickArea(random_, kButtonAreas), &x, &y);
      }
      // A hold lasts at least 300 ms, longer than the 270 ms touch repeat interval, while a tap
      // ends by 200 ms, before a first repeat is due. A slide may fall on either side.
      const std::int64_t held = kind == EventKind::kHold    ? random_.Between(300, 3000)
                                : kind == EventKind::kSlide ? random_.Between(100, 1500)
                                                            : random_.Between(20, 200);
      if (kind == EventKind::kSlide) {
        // Pressed at one point and released at another, drawn anew, so the release usually falls
        // on a different button.
        touches_.push_back({Now(), x, y, true});
        point_in(PickArea(random_, kButtonAreas), &x, &y);
        touches_.push_back({Now() + held, x, y, false});
      } else {
        ScheduleTouch(x, y, 0, held);
      }
      break;
    }
    case EventKind::kKey:
      box_->box().QueueKeyCode(TableKey());
      break;
    case EventKind::kUnknownKey: {
      std::uint8_t code = 0;
      // Draws again for 0 and for any code in the table, so what is queued is a nonzero code the
      // table does not list.
      while (code == 0 ||
             std::find(std::begin(kKeyTable), std::end(kKeyTable), code) != std::end(kKeyTable)) {
        code = random_.Byte();
      }
      box_->box().QueueKeyCode(code);
      break;
    }
    case EventKind::kKeyBurst: {
      const int count = random_.Between(2, 8);
      for (int i = 0; i < count; ++i) box_->box().QueueKeyCode(TableKey());
      PressUnitButton();
      break;
    }
    case EventKind::kModeSwitchTouch:
      if (touching) break;
      box_->box().QueueKeyCode(0x83);
      point_in(PickArea(random_, kButtonAreas), &x, &y);
      // The touch comes up to 150 ms after the key is queued, so it can land before, while or
      // after the panel acts on the key.
      ScheduleTouch(x, y, random_.Between(0, 150), random_.Between(20, 400));
      break;
    case EventKind::kUnitButton:
      PressUnitButton();
      break;
    case EventKind::kRandomRows:
      box_->RandomRowsInNextFrames(random_.Between(1, 3));
      break;
    case EventKind::kGarbage:
      box_->box().GarbageNextReads(random_.Between(1, 2));
      break;
    case EventKind::kShortReads:
      box_->box().ShortNextReads(random_.Between(1, 3));
      break;
    case EventKind::kFailedReads:
      box_->box().FailNextReads(random_.Between(1, 3));
      break;
    case EventKind::kFailedWrites:
      box_->box().FailNextWrites(random_.Between(1, 2));
      break;
    case EventKind::kUnplugShort:
      box_->UnplugFor(random_.Between(100, 1500));
      break;
    case EventKind::kUnplugLong:
      box_->UnplugFor(random_.Between(5000, 90000));
      break;
    case EventKind::kSignatureGone:
      box_->HideSignatureFor(random_.Between(500, 20000));
      box_->box().FailNextReads(1);
      break;
    case EventKind::kNavigationFront:
      if (program_) host::BringToFront(program_->navigation());
      break;
    case EventKind::kSettingsFault:
      if (touching || !program_) break;
      // The file is damaged only while no program runs, so Check cannot take it for a save by the
      // panel. EndProgram also sets the idle time from which the restart is counted below.
      EndProgram();
      DamageSettingsFile();
      settings_.CardChanged();
      restart_at_ms_ = idle_now_ms_ + random_.Between(500, 3000);
      break;
    case EventKind::kRestart:
      if (touching || !program_) break;
      Restart(random_.Between(500, 3000));
      break;
    case EventKind::kLoad: {
      // The thread is held up (a slow card, a long redraw): every timer due meanwhile is late.
      if (!program_) break;
      const std::int64_t busy_ms = random_.Between(100, 1500);
      // The cadence checker hears of the delay before the clock moves, so that it can allow for
      // the late ticks that follow.
      cadence_.ThreadBusy(busy_ms);
      host::AdvanceClock(static_cast<std::uint32_t>(busy_ms));
      break;
    }
    case EventKind::kPowerCutInSave:
      if (touching || !program_ || power_cut_due_) break;
      // A save makes up to eleven changes (moving a lone temporary file first, then the
      // temporary file's creation, its four bytes, its sync, the rename and the folder's sync):
      // the cut comes after any of them. A tap on the AUX cell makes a save due where the
      // panel shows its cells; otherwise the cut waits for the next save of this program.
      host::CutStoragePowerAfter(random_.Between(1, 11));
      // Stays set until AdvanceTo sees the power gone or the program ends; meanwhile no second cut
      // is armed.
      power_cut_due_ = true;
      point_in(kAuxCell, &x, &y);
      ScheduleTouch(x, y, 0, random_.Between(20, 200));
      break;
  }
}

void Simulation::DamageSettingsFile() {
  const std::filesystem::path file = card_ / kSettingsFile;
  std::error_code ignored;
  // Empty for a missing file or a link, and cutting an empty string short is valid and gives an
  // empty file.
  const std::string old = ReadCardFile(file).content;
  switch (random_.Below(4)) {
    case 0:
      std::filesystem::remove(file, ignored);
      break;
    case 1: {  // cut short
      std::filesystem::remove(file, ignored);
      // Keeps 0 to 3 characters: "UA11" cut to 2 leaves "UA", which loads as 1, 1, 0, 0.
      std::ofstream(file, std::ios::binary) << old.substr(0, random_.Below(4));
      break;
    }
    case 2: {  // unreadable: a link that leads out of the card
      const std::filesystem::path outside = options_.work_dir / "outside-the-card";
      // Valid content on purpose: a panel that followed the link would start with all four values
      // at 1, while the checker expects 0 for each, as for any name that is not a regular file.
      std::ofstream(outside, std::ios::binary) << "UA11";
      std::filesystem::remove(file, ignored);
      std::filesystem::create_symlink(outside, file, ignored);
      break;
    }
    default: {  // junk, now and then with characters that mean something
      static constexpr char kMeaningful[] = "UA10_ua\n";
      std::string junk;
      const int length = random_.Between(1, 10);
      for (int i = 0; i < length; ++i) {
        // The -1 leaves out the terminating zero of the literal. About half of the characters are
        // ones the format knows, so some junk is read as set values.
        junk += random_.OneIn(2) ? kMeaningful[random_.Below(sizeof(kMeaningful) - 1)]
                                 : static_cast<char>(random_.Byte());
      }
      // The name may still be the link of an earlier fault; opening it without removing it would
      // write through to the file outside the card.
      std::filesystem::remove(file, ignored);
      std::ofstream(file, std::ios::binary) << junk;
      break;
    }
  }
}

// Sorts a packet by the moment it was built: inside a tick it belongs to a key, outside a tick and
// outside the link start to a touch. Packets that were not kept are passed on too, as the checkers
// must know they were built.
void Simulation::Enqueued(const CommandPacket& packet, bool kept) {
  accounting_.Built(PacketOf(packet), kept, Now());
  // Key replies are built inside a tick; the link's start-up packets in its start.
  if (in_tick_) key_table_.PacketBuilt(PacketOf(packet));
  if (!in_tick_ && !program_->in_link_start()) {
    held_button_.TouchPacketBuilt(PacketOf(packet), Now());
    if (!kept && IsTouchRelease(PacketOf(packet))) ++result_.touch_releases_dropped;
  }
}

void Simulation::Dequeued(const std::uint8_t* sector) { accounting_.Dequeued(sector, Now()); }

void Simulation::MailboxWritten(const std::uint8_t* sector, bool ok) {
  accounting_.Written(sector, ok, Now());
  // Only writes that succeeded enter the digest, with their first 12 bytes and in their order, so
  // runs that wrote different packets can be told apart by one number.
  if (ok) result_.digest = Fnv(result_.digest, sector, 12);
}

void Simulation::MailboxRead(std::uint32_t count, bool ok, std::uint32_t moved,
                             const std::uint8_t* data) {
  // The panel accepts a read at most one byte short.
  const bool accepted = ok && moved + 1 >= count * kSectorBytes;
  // The flag byte is looked at only in an accepted read, since after a shorter one the buffer need
  // not hold it.
  frame_reads_.MailboxRead(count, accepted, accepted ? data[kMailboxPageDataFlag] : 0);
}

void Simulation::FrameRead(const FramePages* pages) {
  // A null means that no frame was obtained: the old pages stay in frame_, but the mirror is not
  // checked again until a new frame arrives. The pages are copied because the check comes later,
  // after the step.
  have_frame_ = pages != nullptr;
  if (pages != nullptr) frame_ = *pages;
}

void Simulation::TickStarted() {
  WatchMode();
  in_tick_ = true;
  const App& app = program_->app();
  // Kept for the whole tick, as page_polling can change before the timer is re-armed and the
  // interval follows the value at the start.
  full_polling_tick_ = app.poll.page_polling == 1;
  frame_reads_.TickStarted(full_polling_tick_, app.link.LinkUp == 1);
  cadence_.TickStarted(Now());
  repaint_cadence_.TickStarted(app.poll.repaint_counter, Now());
}

void Simulation::TickEnded() {
  WatchMode();
  in_tick_ = false;
  frame_reads_.TickEnded(Now());
  cadence_.TickEnded(Now());
  repaint_cadence_.TickEnded(program_->app().poll.repaint_counter, Now());
}

// Called once Run has returned with the program still alive, the point at which timers due by now
// should have fired.
void Simulation::ProgramIdle() { late_timers_.Idle(Now()); }

// Gathers the state by value, so the view taken as a key arrives can be compared with the one
// taken when it is done.
PanelView Simulation::ViewPanel() const {
  const App& app = program_->app();
  PanelView view;
  view.shown = IsWindowVisible(app.main_window) != FALSE;
  view.in_front = GetForegroundWindow() == app.main_window;
  RECT rect{};
  GetWindowRect(app.main_window, &rect);
  const bool full = rect.left == 0 && rect.top == 0 && rect.right == host::kScreenWidth &&
                    rect.bottom == host::kScreenHeight;
  // The right and bottom of a window rectangle lie one past its last pixel: 560 and 59 here match
  // the strip area above, which ends at 559 and 58.
  const bool strip = rect.left == 240 && rect.top == 0 && rect.right == 560 && rect.bottom == 59;
  view.placement = full ? Placement::kFullPanel : strip ? Placement::kStrip : Placement::kElsewhere;
  view.display_mode = app.panel.display_mode;
  view.drawn_mode = app.panel.drawn_mode;
  view.standby = app.panel.standby != 0;
  view.page_polling = app.poll.page_polling;
  view.status_packet_counter = app.panel.status_packet_counter;
  view.remembered_aux_bit = app.panel.remembered_aux_bit;
  view.remembered_usb_bit = app.panel.remembered_usb_bit;
  view.repaint_counter = app.poll.repaint_counter;
  view.prefix_value = app.panel.prefix_value;
  view.key_code = app.poll.KeyCode;
  return view;
}

// Gives the interval a timer should be armed with, or 0 where none is known for that window, timer
// and moment.
std::int64_t Simulation::WantedInterval(HWND window, UINT_PTR id) const {
  const App& app = program_->app();
  // The main window arms its first timers while it is created, before its handle is kept.
  if (window == app.main_window || app.main_window == nullptr) {
    switch (id) {
      case kStatusTimer:
        return kStatusIntervalMs;
      case kSettingsTimer:
        return kSettingsIntervalMs;
      case kTouchRepeatTimer:
        return kTouchRepeatIntervalMs;
      default:
        return 0;
    }
  }
  if (window != app.poll.hidden_window || id != kPollTimer) return 0;
  // The first poll is armed while the link starts, before any tick has run, so it has an interval
  // of its own.
  if (program_->in_link_start()) return kFirstPollMs;
  if (!in_tick_) return 0;
  // The polling chosen as the tick started, the display mode as it is at the re-arm.
  if (!full_polling_tick_) return kStatusOnlyPollMs;
  // With full polling a tick re-arms at 30 ms in the full panel mode and at 120 ms in any other;
  // without it, at 300 ms.
  return app.panel.display_mode == kFullPanelMode ? kFullPanelPollMs : kStripPollMs;
}

// Sees a message before the window handles it, so the settings and the panel view are those from
// before its effects. The host takes a plain function, hence the static method with the object as
// context.
void Simulation::ObserveProcedure(void* context, HWND window, UINT message, WPARAM wparam) {
  auto* self = static_cast<Simulation*>(context);
  // Resetting the unique_ptr clears it before the program is destroyed, so messages sent while its
  // windows go away end here.
  if (!self->program_) return;
  const App& app = self->program_->app();
  const std::int64_t now = self->Now();
  if (message == WM_TIMER) {
    // Comes before the window test below, because the poll timer belongs to the hidden window. The
    // wparam of WM_TIMER is the timer's id.
    self->late_timers_.Fired({reinterpret_cast<std::uintptr_t>(window), wparam}, now);
  }
  if (window != app.main_window) return;
  self->settings_.Observe(app.settings, now);
  if (message == WM_PAINT || message == kFrameReadyMessage || message == kBlankMessage) {
    self->key_table_.MessageSent(message, now);
  }
  // A frame message sent while a key is handled belongs to the key and is judged by the key table,
  // so it must not count as a repaint of the poll cycle.
  if (message == kFrameReadyMessage && self->in_tick_ && !self->key_table_.handling()) {
    self->repaint_cadence_.FrameReadySent();
  }
  if (message != kDeviceKeyMessage) return;
  const HWND front = GetForegroundWindow();
  KeyMoment key;
  key.code = app.poll.KeyCode;
  key.panel = self->ViewPanel();
  key.navigation_in_front =
      app.panel.navigation_window != nullptr && front == app.panel.navigation_window;
  self->key_table_.KeyArrived(key, now);
}

// The counterpart to KeyArrived, after the window has handled the key. The key may have changed
// the repaint counter, so the cadence checker takes over the new value, or the end of the tick
// would report a difference.
void Simulation::ObserveReturn(void* context, HWND window, UINT message, WPARAM) {
  auto* self = static_cast<Simulation*>(context);
  if (!self->program_ || message != kDeviceKeyMessage) return;
  if (window != self->program_->app().main_window) return;
  self->key_table_.KeyDone(self->ViewPanel(), self->Now());
  self->repaint_cadence_.KeyHandled(self->program_->app().poll.repaint_counter);
}

void Simulation::ObserveTimer(void* context, HWND window, UINT_PTR id, std::uint32_t interval_ms) {
  auto* self = static_cast<Simulation*>(context);
  if (!self->program_) return;
  const TimerName timer{reinterpret_cast<std::uintptr_t>(window), id};
  // An interval of 0 stands for a timer that was killed, so there is nothing to compare.
  if (interval_ms == 0) {
    self->late_timers_.Killed(timer);
    return;
  }
  self->late_timers_.Armed(timer, interval_ms, self->WantedInterval(window, id), self->Now());
  // Only the hidden window's timer marks the re-arm; from here to the end of the tick, frame
  // messages count as repaints of a still display.
  if (self->in_tick_ && window == self->program_->app().poll.hidden_window) {
    self->repaint_cadence_.Rearmed();
  }
}

}  // namespace simulation
