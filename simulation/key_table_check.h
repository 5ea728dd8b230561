#pragma once
// Invariant 6, the key table: every key code the panel handles is run through the reference
// model of the key table (simulation/key_table_model.h) with what the panel looked like as
// the key came. When the handler returns, the panel must have built exactly the model's
// reply (or none), sent the model's messages at the model's times, and left itself as the
// model says: shown or hidden, in front or not, strip or full panel, standby, polling and
// counters.

#include <cstdint>
#include <optional>
#include <vector>

#include "simulation/failure_log.h"
#include "simulation/key_table_model.h"
#include "simulation/packet_accounting.h"

namespace simulation {

class KeyTableCheck {
 public:
  explicit KeyTableCheck(FailureLog& log) : log_(log) {}

  // A key reaches the handler.
  void KeyArrived(const KeyMoment& key, std::int64_t now_ms);
  // While a key is handled: a packet built, a message sent to the main window.
  void PacketBuilt(const Packet& packet);
  void MessageSent(unsigned message, std::int64_t now_ms);
  // The handler has returned, leaving the panel as `after`.
  void KeyDone(const PanelView& after, std::int64_t now_ms);
  bool handling() const { return pending_.has_value(); }
  // A new program starts with no previous key and the flag clear.
  void ProgramEnded();

  std::uint64_t keys() const { return keys_; }

 private:
  void Report(const std::string& what, std::int64_t now_ms);

  FailureLog& log_;
  KeyTableModel model_;
  std::optional<KeyMoment> pending_;
  std::int64_t arrived_ms_ = 0;
  KeyExpectation expected_;
  std::vector<Packet> built_;
  std::vector<SentMessage> sent_;
  std::uint64_t keys_ = 0;
};

}  // namespace simulation
