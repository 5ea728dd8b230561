/*
 * Plays the block device by turning sector reads into pictures and key codes of the simulated
 * unit, and mailbox writes into calls on it. A mailbox read first runs the unit to the present and
 * redraws current_, then builds each sector in scratch_ and copies it out. Comparing current_ with
 * delivered_ tells a one-sector read whether a new frame is worth fetching. Injected faults are
 * checked before the normal transfer, and public methods take the mutex while the private helpers
 * expect it to be held.
 */
#include "sim/simulated_box.h"

#include <algorithm>
#include <cstring>

#include "sim/command_decoder.h"

namespace sim {
namespace {

// These trailer bytes lie behind the three 160-byte page rows, which end at byte 479, so picture
// and trailer never overlap.
constexpr std::uint32_t kStatusOffset = 504;
constexpr std::uint32_t kPageDataOffset = 505;
constexpr std::uint32_t kKeyCodeOffset = 506;
constexpr std::uint32_t kRowIdOffset = 508;
constexpr int kRowsPerSector = 3;

}  // namespace

SimulatedBox::SimulatedBox(const Options& options, SimClock clock)
    : clock_(std::move(clock)),
      plugged_(options.present),
      garbage_(options.garbage_seed),
      unit_(options.unit) {
  if (!options.packet_log_path.empty()) {
    packet_file_.reset(std::fopen(options.packet_log_path.c_str(), "we"));
    // A line is complete in the file as soon as the packet has arrived.
    if (packet_file_ != nullptr) setvbuf(packet_file_.get(), nullptr, _IOLBF, 0);
  }
  const std::string signature = options.signature.empty()
                                    ? "VARDELO000" + std::to_string(options.version)
                                    : options.signature;
  // At most one sector is copied; a shorter signature leaves the rest of the sector zero.
  std::memcpy(signature_sector_.data(), signature.data(),
              std::min<std::size_t>(signature.size(), kSectorSize));
}

bool SimulatedBox::Open() {
  std::lock_guard lock(mutex_);
  // Only one handle can be open at a time, so a second Open fails until Close.
  if (!plugged_ || open_) return false;
  open_ = true;
  return true;
}

void SimulatedBox::Close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  handle_dead_ = false;
}

bool SimulatedBox::Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
                        std::uint32_t* moved) {
  const std::int64_t now_ms = clock_();
  *moved = 0;
  std::lock_guard lock(mutex_);
  const std::uint64_t bytes = std::uint64_t{count} * kSectorSize;
  // A transfer refused here uses up none of the pending faults; they wait for one that gets past
  // this check.
  if (!Usable() || count == 0 || buffer.size() < bytes) return false;
  if (failing_reads_ > 0) {
    --failing_reads_;
    return false;
  }
  const bool mailbox = start == kMailboxSector;
  // Garbage is counted down by mailbox reads only. It returns before Refresh and FillSector, so
  // queued key codes and delivered_ stay as they were.
  if (mailbox && garbage_reads_ > 0) {
    --garbage_reads_;
    std::generate_n(buffer.begin(), bytes,
                    [this] { return static_cast<std::uint8_t>(garbage_()); });
    *moved = static_cast<std::uint32_t>(bytes);
    return true;
  }
  // A short read is thrown away by the reader, so it hands out no key code and no frame.
  const bool short_read = short_reads_ > 0;
  if (short_read) --short_reads_;
  // The inner minimum keeps the unsigned subtraction from wrapping when the shortfall exceeds the
  // request. Ten sectors with the default shortfall give 5120 - 2 = 5118.
  const std::uint64_t to_move =
      short_read ? bytes - std::min<std::uint64_t>(shortfall_, bytes) : bytes;
  if (mailbox) Refresh(now_ms);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t offset = std::uint64_t{i} * kSectorSize;
    if (offset >= to_move) break;
    FillSector(start + i, i, count, !short_read,
               std::span<std::uint8_t, kSectorSize>(scratch_.data(), kSectorSize));
    // The last sector may be cut: for 5118 bytes, sector index 9 starts at 4608 and copies 510.
    // Buffer bytes past to_move are left untouched.
    std::memcpy(buffer.data() + offset, scratch_.data(),
                std::min<std::uint64_t>(kSectorSize, to_move - offset));
  }
  // Only a complete frame counts as delivered. After a status read, a partial frame or a short
  // read, the change flag stays up.
  if (mailbox && count >= kFrameSectorCount && !short_read) delivered_ = current_;
  *moved = static_cast<std::uint32_t>(to_move);
  return true;
}

void SimulatedBox::FillSector(std::uint32_t sector, std::uint32_t index, std::uint32_t count,
                              bool deliver, std::span<std::uint8_t, kSectorSize> out) {
  std::fill(out.begin(), out.end(), 0);
  if (sector == kSignatureSector) {
    std::copy(signature_sector_.begin(), signature_sector_.end(), out.begin());
    return;
  }
  // The index must match too, so picture data appears only in reads that start at the mailbox
  // sector; a read starting at 630 gets zeros.
  if (sector != kMailboxSector + index || index >= kFrameSectorCount) return;
  out[kStatusOffset] = StatusByte();
  out[kKeyCodeOffset] = deliver ? PopKeyCode() : 0;
  if (count == 1) {
    out[kPageDataOffset] = current_ == delivered_ ? 0 : 1;
    return;
  }
  for (int slot = 0; slot < kRowsPerSector; ++slot) {
    // Index 9, slot 2 gives row 29, which is page 14, right half, id 0x8E.
    const int row = static_cast<int>(index) * kRowsPerSector + slot;
    const int page = row / 2;
    const int half = row % 2;
    const std::span<const std::uint8_t, MonoDisplay::kHalfWidth> data =
        current_.PageRow(page, half);
    std::copy(data.begin(), data.end(), out.begin() + slot * MonoDisplay::kHalfWidth);
    out[kRowIdOffset + slot] = static_cast<std::uint8_t>(half == 0 ? page : 0x80 + page);
  }
}

bool SimulatedBox::Write(std::uint32_t start, std::uint32_t count,
                         std::span<const std::uint8_t> buffer, std::uint32_t* moved) {
  const std::int64_t now_ms = clock_();
  *moved = 0;
  std::lock_guard lock(mutex_);
  const std::uint64_t bytes = std::uint64_t{count} * kSectorSize;
  if (!Usable() || count == 0 || buffer.size() < bytes) return false;
  if (failing_writes_ > 0) {
    --failing_writes_;
    return false;
  }
  // Only the first 12 bytes of the write matter. Writes starting at other sectors report success
  // and change nothing.
  if (start == kMailboxSector) HandlePacket(buffer.first<kPacketSize>(), now_ms);
  *moved = static_cast<std::uint32_t>(bytes);
  return true;
}

void SimulatedBox::HandlePacket(std::span<const std::uint8_t, 12> packet, std::int64_t now_ms) {
  // Logged before it is classified, so packets the unit does not act on are recorded as well.
  packets_.Add(now_ms, packet.data());
  if (packet_file_ != nullptr) {
    for (std::size_t i = 0; i < packet.size(); ++i) {
      std::fprintf(packet_file_.get(), i + 1 < packet.size() ? "%02X " : "%02X\n", packet[i]);
    }
  }
  switch (ClassifyPacket(packet)) {
    case PacketKind::kTouchPress:
      if (const UnitButton button = DecodeButton(packet); button != UnitButton::kNone) {
        unit_.Press(button, now_ms);
      }
      break;
    case PacketKind::kTouchRelease:
      unit_.Release(now_ms);
      break;
    case PacketKind::kKeyReply:
      unit_.KeyReply(packet[10], now_ms);
      break;
    case PacketKind::kStatus:
    case PacketKind::kUnknown:
      break;
  }
}

void SimulatedBox::Refresh(std::int64_t now_ms) {
  unit_.Advance(now_ms);
  unit_.Render(now_ms, &current_);
}

// Zero stands for an empty queue, which is why QueueKeyCode refuses a zero code.
std::uint8_t SimulatedBox::PopKeyCode() {
  if (key_count_ == 0) return 0;
  const std::uint8_t code = key_codes_[key_head_];
  key_head_ = (key_head_ + 1) % kKeyQueueCapacity;
  --key_count_;
  return code;
}

std::uint8_t SimulatedBox::StatusByte() const {
  return kStatusReady | (unit_.power() ? kStatusUnitOn : 0);
}

void SimulatedBox::Unplug() {
  std::lock_guard lock(mutex_);
  plugged_ = false;
  // Replug leaves this flag set; only Close clears it, so the old handle keeps failing until then.
  if (open_) handle_dead_ = true;
}

void SimulatedBox::Replug() {
  std::lock_guard lock(mutex_);
  plugged_ = true;
}

void SimulatedBox::FailNextReads(int count) {
  std::lock_guard lock(mutex_);
  // The count replaces what was left of an earlier one, as in the other fault setters, so 0
  // cancels the fault.
  failing_reads_ = count;
}

void SimulatedBox::ShortNextReads(int count, std::uint32_t shortfall) {
  std::lock_guard lock(mutex_);
  short_reads_ = count;
  shortfall_ = shortfall;
}

void SimulatedBox::FailNextWrites(int count) {
  std::lock_guard lock(mutex_);
  failing_writes_ = count;
}

void SimulatedBox::GarbageNextReads(int count) {
  std::lock_guard lock(mutex_);
  garbage_reads_ = count;
}

bool SimulatedBox::QueueKeyCode(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  if (code == 0 || key_count_ == kKeyQueueCapacity) return false;
  // The free slot follows the newest code, wrapping at the end: head 62 with 5 queued gives 67 %
  // 64 = 3.
  key_codes_[(key_head_ + key_count_) % kKeyQueueCapacity] = code;
  ++key_count_;
  return true;
}

std::size_t SimulatedBox::PendingKeyCodes() const {
  std::lock_guard lock(mutex_);
  return key_count_;
}

std::vector<LoggedPacket> SimulatedBox::Packets() const {
  std::lock_guard lock(mutex_);
  return packets_.Entries();
}

std::size_t SimulatedBox::PacketCount() const {
  std::lock_guard lock(mutex_);
  return packets_.total();
}

void SimulatedBox::ClearPacketLog() {
  std::lock_guard lock(mutex_);
  packets_.Clear();
}

bool SimulatedBox::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

// Copies the unit as last advanced, without running it to the present; Display does run it.
FactoryUnit SimulatedBox::Unit() const {
  std::lock_guard lock(mutex_);
  return unit_;
}

MonoDisplay SimulatedBox::Display() {
  const std::int64_t now_ms = clock_();
  std::lock_guard lock(mutex_);
  // Redraws current_ but leaves delivered_ alone, so looking at the display does not hide a change
  // from the next status read.
  Refresh(now_ms);
  return current_;
}

void SimulatedBox::WithUnit(
    const std::function<void(FactoryUnit& unit, std::int64_t now_ms)>& action) {
  const std::int64_t now_ms = clock_();
  std::lock_guard lock(mutex_);
  // The mutex is not recursive, so the action must use the unit it is given and not call the box's
  // locking methods. The unit is not advanced first.
  action(unit_, now_ms);
}

}  // namespace sim
