#pragma once
// What the box makes of a 12-byte command packet written into its mailbox sector, and
// which of the factory unit's buttons a touch press carries in its bytes 3 to 8.

#include <cstdint>
#include <span>

namespace sim {

inline constexpr int kPacketSize = 12;
using PacketBytes = std::span<const std::uint8_t, kPacketSize>;

enum class PacketKind {
  kTouchPress,    // group 0, trailer 0, button bits in bytes 3 to 8
  kTouchRelease,  // bytes 2 to 11 all zero
  kKeyReply,      // group 2
  kStatus,        // group 1 or 3, or the group-0 start-up packet with trailer 0x30
  kUnknown,       // wrong header or anything else
};

enum class UnitButton {
  kNone,
  kPower,
  kPreset1,
  kPreset2,
  kPreset3,
  kPreset4,
  kPreset5,
  kPreset6,
  kVolUp,
  kVolDown,
  kFileMenuUp,
  kFileMenuDown,
  kSeekDown,
  kSeekUp,
  kFolderDown,
  kFolderUp,
  kScan,
  kAux,
  kInfo,
  kSetup,
  kCd,
  kFm,
  kAm,
  kBsm,
  kEject,
  kEnter,
  kTopBar,  // the unlabelled cell of the top bar
};

PacketKind ClassifyPacket(PacketBytes packet);

// The button whose bits bytes 3 to 8 of a touch press carry; kNone for any other pattern.
// Byte 5 of the VOL and FILE MENU presses varies with the previous press and is ignored.
UnitButton DecodeButton(PacketBytes packet);

// 1 to 6 for the preset buttons, 0 otherwise.
int PresetNumber(UnitButton button);

}  // namespace sim
