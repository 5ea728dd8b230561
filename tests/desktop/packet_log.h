#pragma once
// The simulated box's packet log (--packet-log): every command packet the panel sent, one hex
// line each, as the desktop tests read it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace desktop_test {

using Packet = std::array<std::uint8_t, 12>;

inline constexpr Packet kTouchRelease{0xA5, 0xE3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Timer 1's status packet (A1 to AD, or A8 in front).
inline bool IsStatusPacket(const Packet& packet) {
  return packet[2] == 0x00 && packet[9] == 0x03 && (packet[10] & 0xF0) == 0xA0 &&
         packet[11] == 0x30;
}

// A touch press or release: group, sub-code and trailer 0.
inline bool IsTouchPacket(const Packet& packet) {
  return packet[9] == 0 && packet[10] == 0 && packet[11] == 0;
}

inline std::vector<Packet> ReadPackets(const std::string& path) {
  std::vector<Packet> packets;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream bytes(line);
    Packet packet{};
    std::size_t count = 0;
    unsigned value = 0;
    while (count < packet.size() && bytes >> std::hex >> value) {
      packet[count++] = static_cast<std::uint8_t>(value);
    }
    if (count == packet.size()) packets.push_back(packet);  // a line still being written is not
  }
  return packets;
}

// The index of the first `wanted` at or after `from` in the log; the log's length when none.
inline std::size_t FindPacket(const std::string& path, const Packet& wanted, std::size_t from = 0) {
  const std::vector<Packet> packets = ReadPackets(path);
  return static_cast<std::size_t>(
      std::find(packets.begin() + static_cast<std::ptrdiff_t>(std::min(from, packets.size())),
                packets.end(), wanted) -
      packets.begin());
}

// A mark in the log: types a key through `type` and waits through `wait_for` (which gives up
// after a few seconds) for its `reply` at or after `from`. The panel drops a packet that finds
// its two-packet queue full, so a key whose reply does not come is typed again, up to four
// times. The reply's index, or none.
inline std::optional<std::size_t> TypeMark(
    const std::function<void()>& type,
    const std::function<bool(const std::function<bool()>&)>& wait_for, const std::string& path,
    const Packet& reply, std::size_t from) {
  const auto found = [&] { return FindPacket(path, reply, from) < ReadPackets(path).size(); };
  for (int attempt = 0; attempt < 4; ++attempt) {
    type();
    if (wait_for(found)) return FindPacket(path, reply, from);
  }
  return std::nullopt;
}

// Whether the panel has sent its third status packet: its window exists, timer 1 has looked
// for the navigation window, and no more status packets fill the box's queue.
inline bool SentThreeStatusPackets(const std::string& path) {
  const std::vector<Packet> packets = ReadPackets(path);
  return std::count_if(packets.begin(), packets.end(), IsStatusPacket) >= 3;
}

}  // namespace desktop_test
