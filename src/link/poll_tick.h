#pragma once
// One tick of the poll timer: read the mailbox, hand on key codes and page rows, send one
// queued packet, count towards a repaint, and re-arm the timer.

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

struct App;

inline constexpr UINT_PTR kPollTimerId = 20;
inline constexpr UINT kFirstPollMs = 100;
inline constexpr UINT kFullPanelPollMs = 30;
inline constexpr UINT kStripPollMs = 120;
inline constexpr UINT kStatusOnlyPollMs = 300;
// A frame read: the mailbox sector and the nine after it.
inline constexpr DWORD kFrameSectors = 10;
// The mailbox byte that says the factory display changed (its rows are worth reading).
inline constexpr std::size_t kPageDataFlagByte = 505;
// Without a page-data flag the rows are still fetched on every sixth status read.
inline constexpr std::uint32_t kIdleReadsPerFrameRead = 6;
// From this many ticks without a changed frame on, every tick asks for a repaint.
inline constexpr std::uint32_t kRepaintTicks = 11;

void RunPollTick(App& app);
