// The floor under the running panel's CPU figures: the poll cycle as the panel must run it,
// with nothing else. Two threads, as in the panel: a device thread whose timer, re-armed after
// each tick's reads, drives one tick after another (the mailbox sector of a box image read with
// direct I/O, the ten frame sectors when due, the frame-ready message handed to the UI thread
// synchronously), and a UI thread that answers each message at once and runs its status and
// settings timers. They wait and hand off as our platform layer does: one lock, a condition
// variable per thread, timed waits until the next timer is due. There is no drawing, no
// composition and no link bookkeeping, so what this costs is what the panel's polling costs
// on the machine before any work: the panel cannot go below it while it polls as it must.
// `panel_process_bench` measures it beside the panel.
//
// Usage: poll_floor hidden|shown IMAGE
//   hidden: status-only polling every 300 ms; shown: full polling every 30 ms (full panel).
// Whether the display is still or changing is the box image's: as in the panel, its page-data
// flag and its frame decide the ten-sector reads and the messages. Key codes are not looked at
// (none are pressed while the benchmark measures). Runs until it is killed.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/link_state.h"
#include "link/poll_tick.h"
#include "panel/main_wnd_proc.h"

namespace {

using Clock = std::chrono::steady_clock;

// The panel's own timings and mailbox layout, so that the floor follows them.
constexpr std::chrono::milliseconds kFirstPoll{kFirstPollMs};
constexpr std::chrono::milliseconds kStatusOnlyPoll{kStatusOnlyPollMs};
constexpr std::chrono::milliseconds kFullPanelPoll{kFullPanelPollMs};
constexpr std::chrono::milliseconds kStatusTimerPeriod{kStatusTimerMs};
constexpr std::chrono::milliseconds kSettingsTimerPeriod{kSettingsTimerMs};
constexpr std::size_t kFrameBytes = std::size_t{kFrameSectors} * kSectorBytes;
constexpr off_t kMailboxOffset = off_t{kMailboxSector} * kSectorBytes;
// The panel's device thread runs at this real-time priority where it is allowed to.
constexpr int kDeviceThreadPriority = 30;
// Direct I/O needs aligned memory; the panel's transfer buffer has this alignment.
constexpr std::size_t kBufferAlignment = 4096;

// The two threads' meeting point: the one message in flight from the device thread to the UI
// thread, under the lock both threads share.
class Handoff {
 public:
  // The device thread's wait for its next tick.
  void WaitUntil(Clock::time_point due) {
    std::unique_lock lock(mutex_);
    while (Clock::now() < due) device_wake_.wait_until(lock, due);
  }

  // The device thread's synchronous send: returns once the UI thread has handled it.
  void Send() {
    std::unique_lock lock(mutex_);
    sent_ = true;
    handled_ = false;
    ui_wake_.notify_all();
    while (!handled_) device_wake_.wait(lock);
  }

  // The UI thread's loop: a message sent to it first, then its due timers, else a wait until
  // the next one is due. Each handler does nothing and re-arms its timer from now.
  [[noreturn]] void RunUi() {
    std::unique_lock lock(mutex_);
    Clock::time_point status_due = Clock::now() + kStatusTimerPeriod;
    Clock::time_point settings_due = Clock::now() + kSettingsTimerPeriod;
    for (;;) {
      const Clock::time_point now = Clock::now();
      if (sent_) {
        sent_ = false;
        handled_ = true;
        device_wake_.notify_all();
      } else if (now >= status_due) {
        status_due = now + kStatusTimerPeriod;
      } else if (now >= settings_due) {
        settings_due = now + kSettingsTimerPeriod;
      } else {
        ui_wake_.wait_until(lock, std::min(status_due, settings_due));
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable device_wake_;
  std::condition_variable ui_wake_;
  bool sent_ = false;
  bool handled_ = false;
};

class DeviceThread {
 public:
  DeviceThread(int fd, bool full_polling, Handoff& handoff)
      : fd_(fd), full_polling_(full_polling), handoff_(handoff) {}

  [[noreturn]] void Run() {
    sched_param param{};
    param.sched_priority = kDeviceThreadPriority;
    // Refused without the right to real-time scheduling: then it runs as the panel's would.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    Clock::time_point due = Clock::now() + kFirstPoll;
    for (;;) {
      handoff_.WaitUntil(due);
      due = Tick();
    }
  }

 private:
  // One poll tick; returns when the next one is due.
  Clock::time_point Tick() {
    Read(1);
    if (full_polling_ && FrameReadDue()) {
      Read(kFrameSectors);
      if (std::memcmp(buffer_, previous_frame_, kFrameBytes) != 0) {
        std::memcpy(previous_frame_, buffer_, kFrameBytes);
        handoff_.Send();
        repaint_counter_ = 0;
      }
    }
    // The timer is re-armed after the reads, before the repaint request.
    const Clock::time_point due = Clock::now() + (full_polling_ ? kFullPanelPoll : kStatusOnlyPoll);
    if (++repaint_counter_ >= kRepaintTicks) handoff_.Send();
    return due;
  }

  bool FrameReadDue() {
    const bool page_data = buffer_[kPageDataFlagByte] != 0;
    if (!page_data) ++idle_reads_;
    if (idle_reads_ >= kIdleReadsPerFrameRead) {
      idle_reads_ = 0;
      return true;
    }
    return page_data;
  }

  void Read(std::size_t sectors) {
    if (pread(fd_, buffer_, sectors * kSectorBytes, kMailboxOffset) < 0) {
      std::perror("poll_floor: read");
      std::exit(1);
    }
  }

  const int fd_;
  const bool full_polling_;
  Handoff& handoff_;
  alignas(kBufferAlignment) std::uint8_t buffer_[kFrameBytes] = {};
  std::uint8_t previous_frame_[kFrameBytes] = {};
  std::uint32_t idle_reads_ = 0;
  std::uint32_t repaint_counter_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 3 ? argv[1] : "";
  if (mode != "hidden" && mode != "shown") {
    std::fprintf(stderr, "usage: poll_floor hidden|shown IMAGE\n");
    return 2;
  }
  const int fd = open(argv[2], O_RDONLY | O_DIRECT | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  Handoff handoff;
  DeviceThread device(fd, mode == "shown", handoff);
  // Neither thread ever returns: the process ends when it is killed.
  std::thread([&device] { device.Run(); }).detach();
  handoff.RunUi();
}
