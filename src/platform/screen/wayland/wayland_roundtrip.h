#pragma once
// A round trip to the compositor with a time limit: one that takes the connection and never
// answers (hung, or not a Wayland compositor at all) must not hold the panel's start, nor
// `auto`'s look at the display, which then takes the next driver.

#include <wayland-client.h>

#include <chrono>

// Sends a sync on `queue` (null: the display's default queue) and dispatches that queue until
// the compositor answers it; false when the connection failed or `limit` passed first.
bool RoundtripWithin(wl_display* display, wl_event_queue* queue, std::chrono::milliseconds limit);

// The limit of each round trip at start.
inline constexpr std::chrono::milliseconds kStartRoundtripLimit{3000};
