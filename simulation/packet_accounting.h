#pragma once
// Invariant 1, packet accounting: every packet the box receives is one the panel built, in
// order; every packet built and not received was dropped by a rule of the queue or lost
// with a failed write. The rules, as the queue and the link state them:
//  - a packet built while two wait goes to the staging slot and is never sent;
//  - a packet taken off the queue for a write that fails is lost, not sent again;
//  - packets still waiting when the program ends end with it.
// The checker keeps its own model of the queue from those rules and compares it with what
// the queue hands out and what reaches the box.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "simulation/failure_log.h"
#include "simulation/packet.h"

namespace simulation {

struct PacketCounts {
  std::uint64_t built = 0;
  std::uint64_t received = 0;
  std::uint64_t dropped_queue_full = 0;
  std::uint64_t lost_failed_write = 0;
  std::uint64_t lost_program_end = 0;
};

class PacketAccounting {
 public:
  explicit PacketAccounting(FailureLog& log) : log_(log) {}

  // The queue's reports: a packet built (and whether the queue kept it), a packet taken off
  // (the first 15 bytes of the sector it goes out in).
  void Built(const Packet& packet, bool kept, std::int64_t now_ms);
  void Dequeued(const std::uint8_t* sector, std::int64_t now_ms);
  // A write of the mailbox sector reached the box: its first 15 bytes, and whether the box
  // took it.
  void Written(const std::uint8_t* sector, bool ok, std::int64_t now_ms);
  // The program ended: what still waits is gone with it. Also checks that the box logged
  // exactly the packets that reached it, over all programs so far.
  void ProgramEnded(std::uint64_t box_packet_total, std::int64_t now_ms);

  const PacketCounts& counts() const { return counts_; }

 private:
  void Fail(const char* what, const Packet& packet, std::int64_t now_ms);

  FailureLog& log_;
  std::deque<Packet> pending_;       // the model of the queue: two at most, oldest first
  std::optional<Packet> in_flight_;  // taken off, not yet written
  PacketCounts counts_;
};

}  // namespace simulation
