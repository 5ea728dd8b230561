#pragma once
// A fresh platform under the virtual clock, a fresh App, a recording main window and fake
// block devices. The test thread plays the device thread.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "link/fake_block_device.h"
#include "link/recording_window.h"
#include "platform/host.h"
#include "support/journal_capture.h"

host::Options VirtualClockOptions();
// The same, with the operator's journal going to `journal`.
host::Options LinkOptions(std::FILE* journal);

// Mailbox content of a one-sector read: the page-data flag and a key code.
FakeBlockDevice::Reply StatusReply(std::uint8_t page_data, std::uint8_t key_code,
                                   std::uint32_t moved = 512, bool ok = true);

// One sector of a ten-sector read: a key code and three page rows, each filled with one byte.
struct FrameSector {
  std::uint8_t key_code = 0;
  std::array<std::uint8_t, 3> row_ids{};
  std::array<std::uint8_t, 3> fill{};
};
FakeBlockDevice::Reply FrameReply(const std::array<FrameSector, 10>& sectors,
                                  std::uint32_t moved = 5120, bool ok = true);

class LinkFixture : public ::testing::Test {
 protected:
  // Closes the box while the platform is still there to stamp the journal.
  void TearDown() override;
  // A fake on "DSK<number>:"; with a signature, it reads in sector 597.
  std::shared_ptr<FakeBlockDevice> AddDevice(int number, std::string_view signature = {});
  // Runs StartLink (the box must be attached) and returns the hidden window.
  HWND Start();
  // One poll tick, as the timer delivers it.
  void Tick();
  // The events of one kind, all devices, in order.
  std::vector<DeviceEvent> Events(DeviceEvent::Kind kind) const;
  // The first 12 bytes of every write, in order.
  std::vector<std::vector<std::uint8_t>> WrittenPackets() const;
  int TenSectorReads() const;

  JournalCapture journal_lines_;  // the operator's journal; outlives the platform
  host::Platform platform_{LinkOptions(journal_lines_.file())};
  std::shared_ptr<DeviceJournal> journal_ = std::make_shared<DeviceJournal>();
  std::unique_ptr<App> app_ = std::make_unique<App>();
  RecordingWindow main_{*app_};
};

// Packet bytes 0 to 11 as written in hex tables.
std::vector<std::uint8_t> Packet(std::initializer_list<std::uint8_t> bytes);
