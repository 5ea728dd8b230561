#pragma once
// The simulated interface box: a block device whose sector 597 holds the box signature and
// whose mailbox sector 629 carries the factory unit's display, its key codes and the
// command packets written back. The demo and the tests put it where a real box would be.
//
// Mailbox reads:
//  - one sector: the status sector. Byte 504 status bits, byte 505 nonzero when the display
//    changed since the last full frame was delivered, byte 506 the next queued key code.
//  - ten sectors (629 to 638): one full frame, three page rows per sector at bytes 0, 160
//    and 320 with their row ids at bytes 508 to 510. The rows go page by page, left half
//    (id = page) then right half (id = 0x80 + page), so row 0x8E comes last. Byte 506 of
//    each sector carries the next queued key code.
// Each key code is handed out exactly once over all reads. Other sectors read as zeros.
//
// Every method is safe to call from any thread; one mutex guards the box and the unit.
// After construction, reads and writes allocate nothing.

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/devices/block_device.h"
#include "sim/factory_unit.h"
#include "sim/mono_display.h"
#include "sim/packet_log.h"

namespace sim {

inline constexpr std::uint32_t kSignatureSector = 597;
inline constexpr std::uint32_t kMailboxSector = 629;
inline constexpr std::uint32_t kFrameSectorCount = 10;

// Milliseconds on the clock the box stamps packets with and runs the unit by.
using SimClock = std::function<std::int64_t()>;

class SimulatedBox : public BlockDevice {
 public:
  static constexpr std::size_t kKeyQueueCapacity = 64;
  static constexpr std::uint8_t kStatusReady = 0x01;
  static constexpr std::uint8_t kStatusUnitOn = 0x02;
  // A short read reports this many bytes fewer than asked for: 510 of 512, 5118 of 5120.
  static constexpr std::uint32_t kDefaultShortfall = 2;

  struct Options {
    int version = 1;        // signature "VARDELO0001" or "VARDELO0002"
    std::string signature;  // when not empty, sector 597 starts with these bytes instead
    bool present = true;    // false: absent until Replug
    std::uint32_t garbage_seed = 1;
    FactoryUnit::Options unit;
    // When not empty, every command packet is also appended to this file as a line of hex
    // bytes, so another process (a test of the running program) can follow them.
    std::string packet_log_path;
  };

  // `clock` is the platform's (host::NowMs) for a box the panel runs on, a test's own else.
  SimulatedBox(const Options& options, SimClock clock);

  bool Open() override;
  void Close() override;
  bool Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
            std::uint32_t* moved) override;
  bool Write(std::uint32_t start, std::uint32_t count, std::span<const std::uint8_t> buffer,
             std::uint32_t* moved) override;

  // Faults. Unplug: every transfer and Open fail; a handle open at that moment stays dead
  // even after Replug, until it is closed and the box opened again.
  void Unplug();
  void Replug();
  void FailNextReads(int count);  // the reads fail outright
  void ShortNextReads(int count, std::uint32_t shortfall = kDefaultShortfall);
  void FailNextWrites(int count);    // the writes fail; their packets never arrive
  void GarbageNextReads(int count);  // mailbox reads return random bytes

  // A key code for the panel, handed out by a later mailbox read. False when the code is 0
  // or the queue is full.
  bool QueueKeyCode(std::uint8_t code);
  std::size_t PendingKeyCodes() const;

  std::vector<LoggedPacket> Packets() const;
  std::size_t PacketCount() const;
  void ClearPacketLog();

  bool is_open() const;
  // A copy of the unit and its display as they are now.
  FactoryUnit Unit() const;
  MonoDisplay Display();
  // Runs `action` on the unit under the box's lock, e.g. to press one of its own buttons.
  void WithUnit(const std::function<void(FactoryUnit& unit, std::int64_t now_ms)>& action);

 private:
  bool Usable() const { return plugged_ && open_ && !handle_dead_; }
  void Refresh(std::int64_t now_ms);  // runs the unit to now and draws its display
  std::uint8_t PopKeyCode();
  std::uint8_t StatusByte() const;
  void FillSector(std::uint32_t sector, std::uint32_t index, std::uint32_t count, bool deliver,
                  std::span<std::uint8_t, kSectorSize> out);
  void HandlePacket(std::span<const std::uint8_t, 12> packet, std::int64_t now_ms);

  const SimClock clock_;
  mutable std::mutex mutex_;
  std::array<std::uint8_t, kSectorSize> signature_sector_{};
  std::array<std::uint8_t, kSectorSize> scratch_{};

  bool plugged_;
  bool open_ = false;
  bool handle_dead_ = false;
  int failing_reads_ = 0;
  int short_reads_ = 0;
  std::uint32_t shortfall_ = kDefaultShortfall;
  int failing_writes_ = 0;
  int garbage_reads_ = 0;
  std::minstd_rand garbage_;

  std::array<std::uint8_t, kKeyQueueCapacity> key_codes_{};
  std::size_t key_head_ = 0;
  std::size_t key_count_ = 0;

  FactoryUnit unit_;
  MonoDisplay current_;    // the display as last drawn
  MonoDisplay delivered_;  // the last frame a ten-sector read handed out
  PacketLog packets_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> packet_file_{nullptr, &std::fclose};
};

}  // namespace sim
