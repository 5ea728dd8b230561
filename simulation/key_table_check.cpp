#include "simulation/key_reply_check.h"

#include <cstdio>
#include <string>

namespace simulation {
namespace {

Packet Reply() { return {0xA5, 0xE3, 0x30}; }

Packet KeyGroupReply(std::uint8_t sub_code) {
  Packet reply = Reply();
  reply[9] = 0x02;
  reply[10] = sub_code;
  reply[11] = 0x30;
  return reply;
}

Packet ShowReply(std::uint8_t usb_bit) {
  Packet reply = Reply();
  reply[9] = 0x03;
  reply[10] = static_cast<std::uint8_t>(0xA0 | usb_bit);
  reply[11] = 0x30;
  return reply;
}

std::string Hex(const Packet& packet) {
  std::string text;
  char byte[4];
  for (std::uint8_t b : packet) {
    std::snprintf(byte, sizeof(byte), "%02X ", b);
    text += byte;
  }
  text.pop_back();
  return text;
}

std::string KeyName(const KeyMoment& key) {
  char text[128];
  std::snprintf(text, sizeof(text), "key %02X (%s, %s%s)", key.code,
                key.panel_in_front ? "panel in front" : "panel not in front",
                key.standby ? "standby, " : "",
                key.navigation_in_front ? "navigation in front" : "navigation not in front");
  return text;
}

}  // namespace

void KeyReplyCheck::KeyArrived(const KeyMoment& key, std::int64_t now_ms) {
  if (pending_) KeyDone(key.display_mode, now_ms);
  if (key.code == 0) return;
  ++keys_;
  pending_ = key;
  built_.clear();
  expected_.reset();
  if (key.standby) return;  // only wakes the panel
  switch (key.code) {
    case 0x51:
    case 0x52: {
      Packet reply = Reply();
      reply[3] = key.code == 0x51 ? 0x88 : 0x11;
      reply[5] = previous_code_ == key.code ? 0x01 : 0x02;
      expected_ = reply;
      break;
    }
    case 0x34:
      expected_ = KeyGroupReply(navigation_flag_ ? 0x08 : 0x28);
      break;
    case 0x35:
      expected_ = KeyGroupReply(navigation_flag_ ? 0xC8 : 0x48);
      break;
    case 0x37:
      expected_ = KeyGroupReply(0xA8);
      break;
    case 0x56:
      navigation_flag_ = key.navigation_in_front;
      expected_ = KeyGroupReply(key.navigation_in_front ? 0xB8 : 0x88);
      break;
    case 0x53:
      expected_ = ShowReply(key.remembered_usb_bit);
      break;
    case 0x82:
      if (!key.panel_in_front) expected_ = ShowReply(key.remembered_usb_bit);
      break;
    default:
      break;
  }
  previous_code_ = key.code;
}

void KeyReplyCheck::PacketBuilt(const Packet& packet) {
  if (pending_) built_.push_back(packet);
}

void KeyReplyCheck::KeyDone(std::uint8_t display_mode, std::int64_t now_ms) {
  if (!pending_) return;
  const KeyMoment key = *pending_;
  pending_.reset();
  const std::vector<Packet> expected =
      expected_ ? std::vector<Packet>{*expected_} : std::vector<Packet>{};
  if (built_ != expected) {
    std::string got;
    for (const Packet& packet : built_) got += (got.empty() ? "" : ", ") + Hex(packet);
    log_.Report("key replies",
                KeyName(key) + ": the panel built " + (got.empty() ? "no reply" : got) +
                    ", the key table gives " + (expected_ ? Hex(*expected_) : "no reply"),
                now_ms);
  }
  if (key.code == 0x83 && !key.standby) {
    const std::uint8_t switched = key.display_mode == 1 ? 0 : 1;
    const std::uint8_t want = key.panel_in_front ? switched : key.display_mode;
    if (display_mode != want) {
      log_.Report("key replies",
                  KeyName(key) + ": the display mode went from " +
                      std::to_string(key.display_mode) + " to " + std::to_string(display_mode) +
                      ", the key table gives " + std::to_string(want),
                  now_ms);
    }
  }
}

void KeyReplyCheck::ProgramEnded() {
  pending_.reset();
  previous_code_ = 0;
  navigation_flag_ = false;
}

}  // namespace simulation
