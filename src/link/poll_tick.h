#pragma once
// One tick of the poll timer: read the mailbox, hand on key codes and page rows, send one
// queued packet, count towards a repaint, and re-arm the timer.

#include "platform/win_types.h"

struct App;

inline constexpr UINT_PTR kPollTimerId = 20;
inline constexpr UINT kFirstPollMs = 100;
inline constexpr UINT kFullPanelPollMs = 30;
inline constexpr UINT kStripPollMs = 120;
inline constexpr UINT kStatusOnlyPollMs = 300;

void RunPollTick(App& app);
