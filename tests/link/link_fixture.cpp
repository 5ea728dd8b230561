/*
 * Builds the options, scripted replies and packets that the link tests use, and drives the link
 * from the test thread. AddDevice gives every fake the same journal and registers it with the
 * platform; Start and Tick then make the link work against those fakes. The query methods filter
 * that journal afterwards, so they see transfers that failed as well.
 */
#include "link/link_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "link/poll_tick.h"
#include "link/start_link.h"

host::Options VirtualClockOptions() {
  host::Options options;
  options.virtual_clock = true;
  options.instance_namespace = "test-" + std::to_string(getpid());
  return options;
}

host::Options LinkOptions(std::FILE* journal) {
  host::Options options = VirtualClockOptions();
  options.journal = journal;
  return options;
}

FakeBlockDevice::Reply StatusReply(std::uint8_t page_data, std::uint8_t key_code,
                                   std::uint32_t moved, bool ok) {
  FakeBlockDevice::Reply reply;
  reply.bytes.assign(512, 0);
  reply.bytes[505] = page_data;
  reply.bytes[506] = key_code;
  reply.moved = moved;
  reply.ok = ok;
  return reply;
}

FakeBlockDevice::Reply FrameReply(const std::array<FrameSector, 10>& sectors, std::uint32_t moved,
                                  bool ok) {
  FakeBlockDevice::Reply reply;
  reply.bytes.assign(5120, 0);
  // Each sector holds three 160-byte rows from byte 0, the key code at 506 and the row ids at 508
  // to 510. For k = 2 and row = 1, the fill covers reply bytes 1184 to 1343 and the id goes to
  // byte 1533.
  for (std::size_t k = 0; k < sectors.size(); ++k) {
    std::uint8_t* sector = reply.bytes.data() + 512 * k;
    sector[506] = sectors[k].key_code;
    for (std::size_t row = 0; row < 3; ++row) {
      std::fill(sector + 160 * row, sector + 160 * (row + 1), sectors[k].fill[row]);
      sector[508 + row] = sectors[k].row_ids[row];
    }
  }
  reply.moved = moved;
  reply.ok = ok;
  return reply;
}

std::shared_ptr<FakeBlockDevice> LinkFixture::AddDevice(int number, std::string_view signature) {
  auto device = std::make_shared<FakeBlockDevice>(number, journal_);
  if (!signature.empty()) device->SetSignature(signature);
  host::RegisterBlockDevice(number, device);
  return device;
}

void LinkFixture::TearDown() {
  if (app_->link.BoxHandle != INVALID_HANDLE_VALUE) CloseHandle(app_->link.BoxHandle);
  app_->link.BoxHandle = INVALID_HANDLE_VALUE;
}

HWND LinkFixture::Start() {
  RegisterDiskReadClass();
  HWND hidden = StartLink(*app_);
  // An ASSERT would not compile here, because it returns without a value; the test goes on even
  // when the window is null.
  EXPECT_NE(hidden, nullptr);
  return hidden;
}

// SendMessageW returns after the window has handled the message, so a test can check the effects
// of the tick straight away.
void LinkFixture::Tick() { SendMessageW(app_->poll.hidden_window, WM_TIMER, kPollTimerId, 0); }

std::vector<DeviceEvent> LinkFixture::Events(DeviceEvent::Kind kind) const {
  std::vector<DeviceEvent> events;
  for (const DeviceEvent& e : *journal_) {
    if (e.kind == kind) events.push_back(e);
  }
  return events;
}

std::vector<std::vector<std::uint8_t>> LinkFixture::WrittenPackets() const {
  std::vector<std::vector<std::uint8_t>> packets;
  for (const DeviceEvent& e : Events(DeviceEvent::kWrite)) {
    packets.emplace_back(e.written.begin(), e.written.begin() + 12);
  }
  return packets;
}

int LinkFixture::TenSectorReads() const {
  int reads = 0;
  for (const DeviceEvent& e : Events(DeviceEvent::kRead)) reads += e.count == 10;
  return reads;
}

std::vector<std::uint8_t> Packet(std::initializer_list<std::uint8_t> bytes) { return bytes; }
