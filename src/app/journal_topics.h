#pragma once
// What the app tells the operator's journal (platform/system/journal.h): its topics and the
// states it reports under them. A line is written only when a topic's state changes.

#include "platform/system/journal.h"

enum JournalTopic : int {
  kJournalDeviceMap,
  kJournalBoxSearch,
  kJournalFirstDevice,  // "DSK1:" to "DSK5:" follow one after another
  kJournalSettingsLoad = kJournalFirstDevice + 5,
  kJournalSettingsSave,
  kJournalInstance,
};
static_assert(kJournalInstance < kJournalTopics);

// States of kJournalBoxSearch; a found box's state is FoundBoxState of its device and version.
inline constexpr int kBoxWaiting = -1;
inline constexpr int kBoxLost = -2;
inline constexpr int kBoxLongAwaited = -3;  // a minute at start-up with no device to open
constexpr int FoundBoxState(int device_index, int version) { return device_index * 2 + version; }

// States of each device's topic.
inline constexpr int kDeviceAbsent = 0;  // not mapped or cannot be opened
inline constexpr int kDeviceWithoutSignature = 1;
inline constexpr int kDeviceWithBox = 2;

// States of kJournalSettingsSave.
inline constexpr int kSaveSucceeded = 0;
inline constexpr int kSaveFailed = 1;
