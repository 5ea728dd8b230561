/*
 * Wraps a simulated box, passing opens, closes, reads and writes through while adding
 * disturbances: timed unplugging, a blanked signature and random rows in frames. Time is only
 * looked at during calls: a due replug takes place when a method next runs Follow. Complete frame
 * reads are cut into pages and reported to the observer, if there is one, along with mailbox
 * traffic.
 */
#include "simulation/box_under_test.h"

#include <algorithm>
#include <cstring>

namespace simulation {
namespace {

constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint32_t kFrameSectors = 10;
constexpr std::uint32_t kRowBytes = 160;
// Three rows fill bytes 0 to 479 of a sector; their ids are at bytes 508, 509 and 510.
constexpr std::uint32_t kRowIdOffset = 508;
constexpr std::uint32_t kRowsPerSector = 3;
constexpr std::uint32_t kSignatureBytes = 11;
// Row ids the panel must take in its stride: page slot 15 (never shown), the boundary of
// the halves, and an end-of-frame row in the middle of a frame.
constexpr std::uint8_t kOddRowIds[] = {0x0F, 0x7F, 0x8F, 0xFF, 0x8E, 0x7E, 0x80};

// The row id the box gives row `row` of a frame: page by page, left half then right.
std::uint8_t CanonicalRowId(std::uint32_t row) {
  // Rows 0 and 1 are the halves of page 0, with ids 0x00 and 0x80; row 29 is the right half of
  // page 14, with id 0x8E.
  const std::uint32_t page = row / 2;
  return static_cast<std::uint8_t>(row % 2 == 0 ? page : 0x80 + page);
}

}  // namespace

BoxUnderTest::BoxUnderTest(std::shared_ptr<sim::SimulatedBox> box, sim::SimClock clock,
                           std::uint64_t seed)
    : box_(std::move(box)), clock_(std::move(clock)), random_(seed) {}

void BoxUnderTest::UnplugFor(std::int64_t ms) {
  // Ends an outage that is already over, so that the box sees a replug before the new unplug.
  Follow();
  // Overlapping outages extend each other; a shorter one never brings the replug forward.
  replug_at_ms_ = std::max(replug_at_ms_, clock_() + ms);
  if (!unplugged_) box_->Unplug();
  unplugged_ = true;
}

void BoxUnderTest::HideSignatureFor(std::int64_t ms) {
  signature_back_at_ms_ = std::max(signature_back_at_ms_, clock_() + ms);
}

void BoxUnderTest::Follow() {
  if (unplugged_ && clock_() >= replug_at_ms_) {
    box_->Replug();
    unplugged_ = false;
  }
}

bool BoxUnderTest::Discoverable() {
  Follow();
  return !unplugged_ && clock_() >= signature_back_at_ms_ && !box_->is_open();
}

bool BoxUnderTest::Open() {
  Follow();
  return box_->Open();
}

void BoxUnderTest::Close() { box_->Close(); }

bool BoxUnderTest::Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
                        std::uint32_t* moved) {
  Follow();
  const bool ok = box_->Read(start, count, buffer, moved);
  // The signature is blanked only in reads that start exactly at its sector, and the read still
  // reports success.
  if (ok && start == sim::kSignatureSector && clock_() < signature_back_at_ms_) {
    std::fill_n(buffer.begin(), std::min<std::size_t>(kSignatureBytes, buffer.size()), 0);
  }
  // The limit is 10 * 512 - 1 = 5119, so a count one byte short of the full 5120 still passes as a
  // whole frame.
  if (ok && start == sim::kMailboxSector && count == kFrameSectors &&
      *moved >= kFrameSectors * kSectorBytes - 1) {
    ReportFrame(buffer);
  }
  // Comes after ReportFrame, so the observer gets FrameRead first and then sees the buffer with
  // any random rows in it. Failed reads are reported too, with 0 moved.
  if (start == sim::kMailboxSector && observer_ != nullptr) {
    observer_->MailboxRead(count, ok, ok ? *moved : 0, buffer.data());
  }
  return ok;
}

void BoxUnderTest::ReportFrame(std::span<std::uint8_t> buffer) {
  // Rows are disturbed before the ids are checked, so the verdict applies to the bytes the caller
  // receives.
  if (random_frames_ > 0) {
    --random_frames_;
    AddRandomRows(buffer);
  }
  bool genuine = true;
  for (std::uint32_t row = 0; row < kFrameSectors * kRowsPerSector; ++row) {
    const std::uint8_t* sector = buffer.data() + (row / kRowsPerSector) * kSectorBytes;
    const std::uint32_t slot = row % kRowsPerSector;
    // One unexpected id disqualifies the frame. Rows before it are already in pages_, which may
    // then mix two frames, so the observer gets null instead.
    if (sector[kRowIdOffset + slot] != CanonicalRowId(row)) {
      genuine = false;
      break;
    }
    // Row 5, for example, is slot 2 of sector 1 and goes to the second half of page 2, at offset
    // 160.
    std::memcpy(pages_[row / 2].data() + (row % 2) * kRowBytes, sector + slot * kRowBytes,
                kRowBytes);
  }
  if (observer_ != nullptr) observer_->FrameRead(genuine ? &pages_ : nullptr);
}

void BoxUnderTest::AddRandomRows(std::span<std::uint8_t> buffer) {
  const int rows = random_.Between(1, 4);
  for (int i = 0; i < rows; ++i) {
    // The same row may be drawn more than once, so fewer distinct rows than rows may change.
    const auto row = static_cast<std::uint32_t>(random_.Below(kFrameSectors * kRowsPerSector));
    std::uint8_t* sector = buffer.data() + (row / kRowsPerSector) * kSectorBytes;
    const std::uint32_t slot = row % kRowsPerSector;
    for (std::uint32_t b = 0; b < kRowBytes; ++b) sector[slot * kRowBytes + b] = random_.Byte();
    // The chosen id can happen to be the row's canonical one; ReportFrame then accepts that row
    // with its random content.
    sector[kRowIdOffset + slot] =
        random_.OneIn(2) ? kOddRowIds[random_.Below(std::size(kOddRowIds))] : random_.Byte();
  }
}

bool BoxUnderTest::Write(std::uint32_t start, std::uint32_t count,
                         std::span<const std::uint8_t> buffer, std::uint32_t* moved) {
  Follow();
  const bool ok = box_->Write(start, count, buffer, moved);
  // The observer hears of failed writes as well, with ok telling them apart.
  if (start == sim::kMailboxSector && observer_ != nullptr) {
    observer_->MailboxWritten(buffer.data(), ok);
  }
  return ok;
}

}  // namespace simulation
