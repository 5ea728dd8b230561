#pragma once
// The simulated box as the panel sees it in the simulation: every transfer goes through
// here to the box, so faults can be laid over it by time (unplugged, signature gone) and by
// content (random page rows in a frame), and what reaches the box is reported.
//
// Faults by time are applied at the first transfer at or after their start, which is the
// same as applying them at the instant itself: the box is seen only through transfers.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/devices/block_device.h"
#include "sim/simulated_box.h"
#include "simulation/random.h"

namespace simulation {

// The 15 pages of a display frame as the box sent them: left half, then right half.
using FramePages = std::array<std::array<std::uint8_t, 320>, 15>;

class BoxUnderTest : public BlockDevice {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    // A write of the mailbox sector: its first 15 bytes, and whether the box took it.
    virtual void MailboxWritten(const std::uint8_t* sector, bool ok) = 0;
    // A read of the mailbox sector: how many sectors, whether it succeeded, the bytes it
    // moved and what they were.
    virtual void MailboxRead(std::uint32_t count, bool ok, std::uint32_t moved,
                             const std::uint8_t* data) = 0;
    // A ten-sector read the panel accepts (at least 5119 bytes): `pages` when it was one
    // whole genuine frame, null when its rows were garbage or random.
    virtual void FrameRead(const FramePages* pages) = 0;
  };

  BoxUnderTest(std::shared_ptr<sim::SimulatedBox> box, sim::SimClock clock, std::uint64_t seed);

  void SetObserver(Observer* observer) { observer_ = observer; }
  sim::SimulatedBox& box() { return *box_; }

  // Faults by time, from now on.
  void UnplugFor(std::int64_t ms);
  void HideSignatureFor(std::int64_t ms);
  // The next `count` frames each get a few rows replaced by random data and random row ids
  // (garbage ids, a stray end-of-frame row, ids of page slot 15).
  void RandomRowsInNextFrames(int count) { random_frames_ += count; }

  // Whether a discovery pass now would find the box.
  bool Discoverable();

  bool Open() override;
  void Close() override;
  bool Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
            std::uint32_t* moved) override;
  bool Write(std::uint32_t start, std::uint32_t count, std::span<const std::uint8_t> buffer,
             std::uint32_t* moved) override;

 private:
  // Applies the faults by time that are due now.
  void Follow();
  void ReportFrame(std::span<std::uint8_t> buffer);
  void AddRandomRows(std::span<std::uint8_t> buffer);

  std::shared_ptr<sim::SimulatedBox> box_;
  const sim::SimClock clock_;
  Random random_;
  Observer* observer_ = nullptr;
  bool unplugged_ = false;
  std::int64_t replug_at_ms_ = 0;
  std::int64_t signature_back_at_ms_ = 0;
  int random_frames_ = 0;
  FramePages pages_{};
};

}  // namespace simulation
