/*
 * Keeps the latest packets in a ring addressed by total_, a running count whose remainder by the
 * capacity is the next slot to write.
 */
#include "sim/packet_log.h"

#include <algorithm>

namespace sim {

void PacketLog::Add(std::int64_t time_ms, const std::uint8_t* bytes) {
  LoggedPacket& entry = entries_[total_ % kCapacity];
  entry.time_ms = time_ms;
  std::copy_n(bytes, entry.bytes.size(), entry.bytes.begin());
  ++total_;
}

void PacketLog::Clear() { total_ = 0; }

std::vector<LoggedPacket> PacketLog::Entries() const {
  const std::size_t held = std::min(total_, kCapacity);
  std::vector<LoggedPacket> result;
  result.reserve(held);
  // After 5000 packets this walks 904 to 4999, oldest first.
  for (std::size_t i = total_ - held; i < total_; ++i) result.push_back(entries_[i % kCapacity]);
  return result;
}

}  // namespace sim
