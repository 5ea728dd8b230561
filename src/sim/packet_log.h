#pragma once
// Every command packet the box accepted, with the time it arrived. A fixed ring: once full,
// the oldest entries make room, so recording never allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct LoggedPacket {
  std::int64_t time_ms;
  std::array<std::uint8_t, 12> bytes;
};

class PacketLog {
 public:
  static constexpr std::size_t kCapacity = 4096;

  void Add(std::int64_t time_ms, const std::uint8_t* bytes);
  void Clear();
  // The packets still held, oldest first.
  std::vector<LoggedPacket> Entries() const;
  // Packets recorded since the last Clear, including those the ring has dropped.
  std::size_t total() const { return total_; }

 private:
  std::array<LoggedPacket, kCapacity> entries_{};
  std::size_t total_ = 0;
};

}  // namespace sim
