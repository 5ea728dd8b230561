#pragma once
// Command packets waiting for the device thread: two pending at most, oldest first; a third
// lands in the staging slot and is dropped.

#include <cstdint>
#include <mutex>

#include "app/command_packet.h"

class CommandQueue {
 public:
  // Told of every packet built into the queue and every packet taken off it, under the
  // queue's lock; the simulation accounts for each packet this way.
  class Observer {
   public:
    virtual ~Observer() = default;
    // `kept` is false when the packet went to the staging slot and is dropped.
    virtual void Enqueued(const CommandPacket& packet, bool kept) = 0;
    virtual void Dequeued(const std::uint8_t* sector) = 0;
  };

  static constexpr int kSlots = 3;
  static constexpr int kSlotSize = 20;
  static constexpr int kMaxPending = 2;
  static constexpr int kSentBytes = 15;

  // Copies the packet into the slot at the current count; counts it while fewer than two wait.
  void Enqueue(const CommandPacket& packet);
  // Takes the oldest pending packet off: its first 15 bytes into `sector`, the later slots
  // moved up by one. False, with nothing changed, when none is pending.
  bool Dequeue(std::uint8_t* sector);
  int Count() const;
  // A copy of the first 12 bytes of slot `index` (tests and diagnostics).
  CommandPacket Slot(int index) const;
  // Null for none.
  void SetObserver(Observer* observer);

 private:
  // Held for a whole enqueue and a whole dequeue, so the two threads never interleave them.
  mutable std::mutex mutex_;
  std::uint8_t slots_[kSlots][kSlotSize] = {};
  std::uint8_t count_ = 0;
  Observer* observer_ = nullptr;
};
