#pragma once
// A command packet as the simulation's checks see it: its twelve bytes, and how a failure
// report writes them.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace simulation {

using Packet = std::array<std::uint8_t, 12>;

// "A5 E3 30 ...": the bytes in hex, space-separated.
inline std::string Hex(const Packet& packet) {
  std::string text;
  char byte[4];
  for (std::uint8_t b : packet) {
    std::snprintf(byte, sizeof(byte), "%02X ", b);
    text += byte;
  }
  text.pop_back();
  return text;
}

}  // namespace simulation
