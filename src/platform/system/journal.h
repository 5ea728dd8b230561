#pragma once
// The journal: what an operator of the service needs to know, as one line on stderr for each
// change of state (under systemd, stderr goes to the journal). Callers report the state of a
// topic whenever they look at it; a report that repeats the topic's last state writes
// nothing, so reporting on every pass or retry never floods. That check allocates nothing.

#include <cstddef>

// Topics are the caller's small numbers, 0 to kJournalTopics - 1, each with its own state.
inline constexpr int kJournalTopics = 16;

// Records `state` for `topic`. When it differs from the topic's last state (a topic starts
// with none), writes the line `format` makes, with "panel: " before it; a null `format`
// records the state without a line. Safe from any thread.
void JournalState(int topic, int state, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes one line now, for a caller that keeps its own note of what it has said. Without a
// platform (a part of the layer used on its own) the line goes to stderr.
void JournalLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What the device "DSK<number>:" is on this machine (a path, the simulated box), for the
// lines that name a device. Set once at start; empty when unknown.
void SetDeviceDescription(int number, const char* description);
const char* DeviceDescription(int number);
