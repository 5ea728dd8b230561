#pragma once
// Finding the box among "DSK1:" to "DSK5:" by its signature sector, and finding it again
// after the link failed.

#include "app/link_state.h"

// "DSK1:" to "DSK5:".
inline constexpr int kDeviceCount = 5;

// One pass over the five device names; leaves BoxHandle open on the first box found, with
// LinkUp 1 and BoxVersion set, or BoxHandle invalid and LinkUp 0.
void DiscoverBox(LinkState& link);
// Closes the box and runs discovery passes 200 ms apart until the box is back or 31 passes
// have failed since the link started (then one pass per call).
void ReconnectBox(LinkState& link);
