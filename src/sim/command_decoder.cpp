/*
 * Sorts 12-byte packets by kind and turns the button bits of a touch press into a UnitButton. The
 * two steps are independent: a packet can classify as a press and still decode to kNone when its
 * bits match no table row. Nothing is kept between calls.
 */
#include "sim/command_decoder.h"

#include <algorithm>
#include <array>

namespace sim {
namespace {

// One row of the table; bits[0] is packet byte 3, so index i stands for byte i + 3.
struct ButtonBits {
  UnitButton button;
  std::array<std::uint8_t, 6> bits;  // bytes 3 to 8
};

// Byte 5 of the VOL and FILE MENU rows is cleared before matching.
constexpr ButtonBits kButtonTable[] = {
    {UnitButton::kPower, {0x00, 0x00, 0x00, 0x10, 0x80, 0x00}},
    {UnitButton::kPreset1, {0x00, 0x00, 0x00, 0x10, 0x40, 0x00}},
    {UnitButton::kPreset2, {0x00, 0x00, 0x00, 0x10, 0x20, 0x00}},
    {UnitButton::kPreset3, {0x00, 0x00, 0x00, 0x10, 0x10, 0x00}},
    {UnitButton::kPreset4, {0x00, 0x00, 0x00, 0x20, 0x10, 0x00}},
    {UnitButton::kPreset5, {0x00, 0x00, 0x00, 0x20, 0x20, 0x00}},
    {UnitButton::kPreset6, {0x00, 0x00, 0x00, 0x20, 0x40, 0x00}},
    {UnitButton::kVolUp, {0x11, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {UnitButton::kVolDown, {0x88, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {UnitButton::kFileMenuUp, {0x00, 0x22, 0x00, 0x00, 0x00, 0x00}},
    {UnitButton::kFileMenuDown, {0x00, 0x44, 0x00, 0x00, 0x00, 0x00}},
    {UnitButton::kSeekDown, {0x00, 0x00, 0x00, 0x20, 0x08, 0x00}},
    {UnitButton::kSeekUp, {0x00, 0x00, 0x00, 0x10, 0x01, 0x00}},
    {UnitButton::kFolderDown, {0x00, 0x00, 0x00, 0x00, 0x20, 0x00}},
    {UnitButton::kFolderUp, {0x00, 0x00, 0x00, 0x00, 0x10, 0x00}},
    {UnitButton::kScan, {0x00, 0x00, 0x00, 0x00, 0x80, 0x00}},
    {UnitButton::kAux, {0x00, 0x00, 0x00, 0x10, 0x02, 0x00}},
    {UnitButton::kInfo, {0x00, 0x00, 0x00, 0x00, 0x40, 0x00}},
    {UnitButton::kSetup, {0x00, 0x00, 0x00, 0x00, 0x08, 0x00}},
    {UnitButton::kCd, {0x00, 0x00, 0x00, 0x20, 0x04, 0x00}},
    {UnitButton::kFm, {0x00, 0x00, 0x00, 0x10, 0x08, 0x00}},
    {UnitButton::kAm, {0x00, 0x00, 0x00, 0x10, 0x04, 0x00}},
    {UnitButton::kBsm, {0x00, 0x00, 0x00, 0x00, 0x04, 0x00}},
    {UnitButton::kEject, {0x00, 0x00, 0x00, 0x00, 0x00, 0x42}},
    {UnitButton::kEnter, {0x00, 0x00, 0x00, 0x20, 0x80, 0x00}},
    {UnitButton::kTopBar, {0x00, 0x00, 0x00, 0x00, 0x02, 0x00}},
};

bool AnyButtonBits(PacketBytes packet) {
  return std::any_of(packet.begin() + 3, packet.begin() + 9, [](std::uint8_t b) { return b; });
}

}  // namespace

PacketKind ClassifyPacket(PacketBytes packet) {
  if (packet[0] != 0xA5 || packet[1] != 0xE3) return PacketKind::kUnknown;
  // Tested before the group, because an all-zero body also has group 0 but no button bits and
  // would end as kUnknown.
  if (std::all_of(packet.begin() + 2, packet.end(), [](std::uint8_t b) { return b == 0; })) {
    return PacketKind::kTouchRelease;
  }
  const std::uint8_t group = packet[9];
  // Any nonzero bit in bytes 3 to 8 is enough here, even a pattern that belongs to no button.
  if (group == 0 && packet[10] == 0 && packet[11] == 0 && AnyButtonBits(packet)) {
    return PacketKind::kTouchPress;
  }
  if (group == 0 && packet[11] == 0x30) return PacketKind::kStatus;
  if (group == 1 || group == 3) return PacketKind::kStatus;
  if (group == 2) return PacketKind::kKeyReply;
  return PacketKind::kUnknown;
}

UnitButton DecodeButton(PacketBytes packet) {
  std::array<std::uint8_t, 6> bits;
  std::copy(packet.begin() + 3, packet.begin() + 9, bits.begin());
  // For example 11 00 7F 00 00 00 becomes 11 00 00 00 00 00 and matches kVolUp. For other buttons
  // byte 5 stays and must be zero to match.
  if (bits[0] != 0 || bits[1] != 0) bits[2] = 0;  // VV of the VOL and FILE MENU pairs
  for (const ButtonBits& entry : kButtonTable) {
    // All six bytes must be equal. Byte 6 = 0x10 with byte 7 = 0xC0, the bits of kPower and
    // kPreset1 together, gives kNone.
    if (entry.bits == bits) return entry.button;
  }
  return UnitButton::kNone;
}

// Relies on the six preset enumerators being consecutive and in order: kPreset4 lies 3 after
// kPreset1, giving 4.
int PresetNumber(UnitButton button) {
  if (button < UnitButton::kPreset1 || button > UnitButton::kPreset6) return 0;
  return static_cast<int>(button) - static_cast<int>(UnitButton::kPreset1) + 1;
}

}  // namespace sim
