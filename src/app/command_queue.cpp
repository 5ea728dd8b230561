/*
 * Pending packets stay packed from slot 0 under one lock, so slot count_ is where the next packet
 * goes.
 */
#include "app/command_queue.h"

#include <cstring>

void CommandQueue::Enqueue(const CommandPacket& packet) {
  std::lock_guard lock(mutex_);
  // With two waiting, count_ is 2 and this fills the last slot, uncounted.
  std::memcpy(slots_[count_], packet.bytes.data(), packet.bytes.size());
  const bool kept = count_ < kMaxPending;
  if (kept) ++count_;
  // Called with mutex_ held, so an observer that calls back into the queue deadlocks.
  if (observer_ != nullptr) observer_->Enqueued(packet, kept);
}

bool CommandQueue::Dequeue(std::uint8_t* sector) {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return false;
  // Enqueue writes 12 bytes, so bytes 12 to 14 go out as zero.
  std::memcpy(sector, slots_[0], kSentBytes);
  // The staging slot keeps its bytes; they are not pending and the next enqueue overwrites.
  std::memcpy(slots_[0], slots_[1], kSentBytes);
  std::memcpy(slots_[1], slots_[2], kSentBytes);
  --count_;
  if (observer_ != nullptr) observer_->Dequeued(sector);
  return true;
}

int CommandQueue::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

// The index is unchecked and must be 0 to 2.
CommandPacket CommandQueue::Slot(int index) const {
  std::lock_guard lock(mutex_);
  CommandPacket packet;
  std::memcpy(packet.bytes.data(), slots_[index], packet.bytes.size());
  return packet;
}

void CommandQueue::SetObserver(Observer* observer) {
  std::lock_guard lock(mutex_);
  observer_ = observer;
}
