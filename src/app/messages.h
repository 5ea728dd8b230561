#pragma once
// The main window's private messages; both parameters are always 0.

#include "platform/win_types.h"

inline constexpr UINT kFrameReadyMessage = WM_USER + 0x103;  // 0x503
inline constexpr UINT kBlankMessage = WM_USER + 0x104;       // 0x504
inline constexpr UINT kDeviceKeyMessage = WM_USER + 0x105;   // 0x505
