#pragma once
// The 12-byte command packet written into the mailbox sector.

#include <array>
#include <cstdint>

struct CommandPacket {
  std::array<std::uint8_t, 12> bytes{};

  // A5 E3, the prefix value, then nine zero bytes: the start every builder fills in.
  static CommandPacket WithPrefix(std::uint8_t prefix) {
    CommandPacket packet;
    packet.bytes[0] = 0xA5;
    packet.bytes[1] = 0xE3;
    packet.bytes[2] = prefix;
    return packet;
  }
};
