#pragma once
// Invariant 6, key replies: a small reference model of the key table answers every key code
// the panel handles, from what the panel could see when the key came (standby, the window in
// front, the remembered USB bit, the display mode) and the model's own memory of the
// previous key code and the navigation-in-front flag. The panel must build exactly the
// model's reply (or none), and 0x83 must switch the display mode only while the panel is in
// front. Keys in standby only wake the panel: no reply, and the memory keeps its values.

#include <cstdint>
#include <optional>
#include <vector>

#include "simulation/failure_log.h"
#include "simulation/packet_accounting.h"

namespace simulation {

// What the key handler sees as the key comes.
struct KeyMoment {
  std::uint8_t code = 0;
  bool standby = false;
  bool panel_in_front = false;
  bool navigation_in_front = false;  // the navigation window the panel knows is in front
  std::uint8_t remembered_usb_bit = 0;
  std::uint8_t display_mode = 0;
};

class KeyReplyCheck {
 public:
  explicit KeyReplyCheck(FailureLog& log) : log_(log) {}

  // A key reaches the handler; the previous one, if any, is done.
  void KeyArrived(const KeyMoment& moment, std::int64_t now_ms);
  // A packet built while a key is handled.
  void PacketBuilt(const Packet& packet);
  // The handler of the last key has returned; `display_mode` as it is now.
  void KeyDone(std::uint8_t display_mode, std::int64_t now_ms);
  bool handling() const { return pending_.has_value(); }
  // A new program starts with no previous key and the flag clear.
  void ProgramEnded();

  std::uint64_t keys() const { return keys_; }

 private:
  FailureLog& log_;
  std::uint8_t previous_code_ = 0;
  bool navigation_flag_ = false;
  std::optional<KeyMoment> pending_;
  std::optional<Packet> expected_;
  std::vector<Packet> built_;
  std::uint64_t keys_ = 0;
};

}  // namespace simulation
