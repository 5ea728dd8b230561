#pragma once
// A block device under the test's full control: sector contents, scripted replies to mailbox
// reads, refused opens, failed writes, and a journal of everything done to it.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/devices/block_device.h"

struct DeviceEvent {
  enum Kind { kOpen, kOpenRefused, kClose, kRead, kWrite };
  Kind kind;
  int number;  // "DSK<number>:"
  std::int64_t time_ms;
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> written;  // the whole buffer of a write
};

// Shared by the devices of one test, so the order across devices shows.
using DeviceJournal = std::vector<DeviceEvent>;

class FakeBlockDevice : public BlockDevice {
 public:
  static constexpr std::uint32_t kSectors = 640;

  // A scripted answer to one read: `bytes` over the device's own content, `moved` bytes
  // reported (the whole request when larger), or an I/O error.
  struct Reply {
    std::vector<std::uint8_t> bytes;
    std::uint32_t moved = 0xFFFFFFFF;
    bool ok = true;
  };

  FakeBlockDevice(int number, std::shared_ptr<DeviceJournal> journal);

  std::uint8_t* Sector(std::uint32_t sector) { return image_.data() + sector * kSectorSize; }
  void SetSignature(std::string_view text);  // bytes 0 onwards of sector 597

  bool present = true;
  int opens_to_refuse = 0;           // the next N opens fail although present
  std::deque<Reply> status_replies;  // one per one-sector read of the mailbox
  std::deque<Reply> frame_replies;   // one per ten-sector read of the mailbox
  int reads_to_fail = 0;             // the next N reads fail, buffer untouched
  int writes_to_fail = 0;            // the next N writes fail
  std::function<void(const std::uint8_t* sector)> on_write;

  bool IsOpen() const { return open_; }
  int Count(DeviceEvent::Kind kind) const;

  bool Open() override;
  void Close() override;
  bool Read(std::uint32_t start, std::uint32_t count, std::span<std::uint8_t> buffer,
            std::uint32_t* moved) override;
  bool Write(std::uint32_t start, std::uint32_t count, std::span<const std::uint8_t> buffer,
             std::uint32_t* moved) override;

 private:
  void Log(DeviceEvent::Kind kind, std::uint32_t start = 0, std::uint32_t count = 0,
           std::vector<std::uint8_t> written = {});

  int number_;
  std::shared_ptr<DeviceJournal> journal_;
  std::vector<std::uint8_t> image_;
  bool open_ = false;
};
