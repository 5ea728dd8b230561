/*
 * Keeps 640 sectors in memory and answers transfers from them, failing or altering the answer as
 * the test has scripted. Open, Close, Read and Write each add an event to the shared journal; Read
 * and Write do so before any check, so a refused transfer is recorded too. A read takes its bytes
 * from the image and may then have a scripted reply laid over them, while Write itself leaves the
 * image as it is.
 */
#include "link/fake_block_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/host.h"

namespace {
constexpr std::uint32_t kMailbox = 629;
}  // namespace

FakeBlockDevice::FakeBlockDevice(int number, std::shared_ptr<DeviceJournal> journal)
    : number_(number), journal_(std::move(journal)), image_(kSectors * kSectorSize, 0) {}

void FakeBlockDevice::SetSignature(std::string_view text) {
  std::memcpy(Sector(597), text.data(), text.size());
}

int FakeBlockDevice::Count(DeviceEvent::Kind kind) const {
  return static_cast<int>(std::count_if(journal_->begin(), journal_->end(), [&](const auto& e) {
    return e.number == number_ && e.kind == kind;
  }));
}

void FakeBlockDevice::Log(DeviceEvent::Kind kind, std::uint32_t start, std::uint32_t count,
                          std::vector<std::uint8_t> written) {
  journal_->push_back({kind, number_, host::NowMs(), start, count, std::move(written)});
}

bool FakeBlockDevice::Open() {
  if (!present || open_ || opens_to_refuse > 0) {
    // A refusal is used up even while the device is absent or already open: with 3 set, three
    // calls fail and the fourth can succeed.
    if (opens_to_refuse > 0) --opens_to_refuse;
    Log(DeviceEvent::kOpenRefused);
    return false;
  }
  open_ = true;
  Log(DeviceEvent::kOpen);
  return true;
}

void FakeBlockDevice::Close() {
  open_ = false;
  Log(DeviceEvent::kClose);
}

bool FakeBlockDevice::Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
                           std::uint32_t* moved) {
  Log(DeviceEvent::kRead, start, count);
  *moved = 0;
  std::uint32_t length = count * kSectorSize;
  if (!open_ || start + count > kSectors || buffer.size() < length) return false;
  if (reads_to_fail > 0) {
    --reads_to_fail;
    return false;
  }
  std::memcpy(buffer.data(), Sector(start), length);
  std::deque<Reply>* replies = nullptr;
  if (start == kMailbox && count == 1) replies = &status_replies;
  if (start == kMailbox && count == 10) replies = &frame_replies;
  if (replies == nullptr || replies->empty()) {
    *moved = length;
    return true;
  }
  Reply reply = std::move(replies->front());
  replies->pop_front();
  // A reply shorter than the request leaves image bytes after it, and the default count of
  // 0xFFFFFFFF is cut to the request's length.
  std::memcpy(buffer.data(), reply.bytes.data(), std::min<std::size_t>(reply.bytes.size(), length));
  *moved = std::min(reply.moved, length);
  return reply.ok;
}

bool FakeBlockDevice::Write(std::uint32_t start, std::uint32_t count,
                            std::span<const std::uint8_t> buffer, std::uint32_t* moved) {
  std::uint32_t length = count * kSectorSize;
  Log(DeviceEvent::kWrite, start, count, {buffer.begin(), buffer.begin() + length});
  *moved = 0;
  if (!open_ || start + count > kSectors) return false;
  if (writes_to_fail > 0) {
    --writes_to_fail;
    return false;
  }
  // Written packets stay in the journal; the mailbox reads keep answering as scripted.
  *moved = length;
  // Runs for accepted writes only, so a callback can queue the reply that the next mailbox read
  // will take.
  if (on_write) on_write(buffer.data());
  return true;
}
