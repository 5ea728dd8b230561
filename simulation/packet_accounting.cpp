/*
 * Moves each packet through a small model: Built puts it in pending_, Dequeued moves the oldest to
 * in_flight_, and Written clears that and counts the packet as received or lost. ProgramEnded
 * empties both for the next program, while the counts run on. Calls must arrive in the order the
 * events happened.
 */
#include "simulation/packet_accounting.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace simulation {
namespace {

constexpr std::size_t kMaxPending = 2;
constexpr std::size_t kSentBytes = 15;

Packet PacketOf(const std::uint8_t* sector) {
  Packet packet;
  std::copy(sector, sector + packet.size(), packet.begin());
  return packet;
}

}  // namespace

void PacketAccounting::Fail(const char* what, const Packet& packet, std::int64_t now_ms) {
  log_.Report("packet accounting", std::string(what) + ": " + Hex(packet), now_ms);
}

void PacketAccounting::Built(const Packet& packet, bool kept, std::int64_t now_ms) {
  ++counts_.built;
  const bool rule_keeps = pending_.size() < kMaxPending;
  if (kept != rule_keeps) {
    Fail(kept ? "the queue kept a packet while two waited"
              : "the queue dropped a packet with room to spare",
         packet, now_ms);
  }
  // The model follows the rule and not what the queue reported. With two waiting, a third packet
  // is counted as dropped even if the queue kept it.
  if (rule_keeps) {
    pending_.push_back(packet);
  } else {
    ++counts_.dropped_queue_full;
  }
}

void PacketAccounting::Dequeued(const std::uint8_t* sector, std::int64_t now_ms) {
  const Packet packet = PacketOf(sector);
  if (in_flight_)
    Fail("a packet taken off the queue went missing before its write", *in_flight_, now_ms);
  if (pending_.empty()) {
    Fail("the queue handed out a packet nobody built", packet, now_ms);
    return;
  }
  if (pending_.front() != packet) {
    Fail("the queue handed out a packet out of order", packet, now_ms);
  }
  // The oldest entry goes even when the packet differs, so one wrong packet does not leave the
  // model a step behind.
  pending_.pop_front();
  in_flight_ = packet;
  for (std::size_t i = packet.size(); i < kSentBytes; ++i) {
    if (sector[i] != 0) Fail("bytes 12 to 14 after the packet are not zero", packet, now_ms);
  }
}

void PacketAccounting::Written(const std::uint8_t* sector, bool ok, std::int64_t now_ms) {
  const Packet packet = PacketOf(sector);
  // A second write of the same packet also fails here, since the first one cleared in_flight_.
  if (!in_flight_ || *in_flight_ != packet) {
    Fail("the box was written a packet the queue did not hand out", packet, now_ms);
  }
  in_flight_.reset();
  if (ok) {
    ++counts_.received;
  } else {
    ++counts_.lost_failed_write;
  }
}

void PacketAccounting::ProgramEnded(std::uint64_t box_packet_total, std::int64_t now_ms) {
  if (in_flight_)
    Fail("a packet taken off the queue went missing before its write", *in_flight_, now_ms);
  in_flight_.reset();
  counts_.lost_program_end += pending_.size();
  pending_.clear();
  if (box_packet_total != counts_.received) {
    log_.Report("packet accounting",
                "the box logged " + std::to_string(box_packet_total) + " packets, " +
                    std::to_string(counts_.received) + " reached it",
                now_ms);
  }
}

}  // namespace simulation
