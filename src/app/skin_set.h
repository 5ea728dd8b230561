#pragma once
// The skin bitmaps, each selected into a memory context of its own, addressed by resource
// number.

#include <array>

#include "platform/platform.h"

// The members the panel draws from, by resource number.
inline constexpr int kPanelSkin = 218;
inline constexpr int kDarkTexture = 216;
inline constexpr int kUsbIndicator = 212;
inline constexpr int kAuxIndicator = 211;
inline constexpr int kVersionLabel = 214;
inline constexpr int kStatusBox = 217;

struct SkinSet {
  // Resource numbers in load order.
  static constexpr std::array<int, 12> kLoadOrder = {218, 216, 191, 190, 192, 194,
                                                     212, 211, 210, 213, 214, 217};
  std::array<HDC, 12> dcs{};
  std::array<HBITMAP, 12> bitmaps{};

  // The member's context (null when it was never created).
  HDC Member(int resource) const {
    for (std::size_t i = 0; i < kLoadOrder.size(); ++i) {
      if (kLoadOrder[i] == resource) return dcs[i];
    }
    return nullptr;
  }
};
