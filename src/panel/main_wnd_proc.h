#pragma once
// The main window's procedure: every message that reaches the panel.

#include "platform/platform.h"

inline constexpr UINT_PTR kStatusTimer = 1;
inline constexpr UINT kStatusTimerMs = 400;
inline constexpr UINT_PTR kSettingsTimer = 2;
inline constexpr UINT kSettingsTimerMs = 5100;
inline constexpr WORD kIgnoredCommand = 40002;

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
