#pragma once
// The journal's state: one per platform.

#include <cstdio>
#include <mutex>

#include "platform/system/journal.h"

struct JournalSystem {
  static constexpr std::size_t kLineLimit = 512;
  static constexpr int kDevices = 5;
  static constexpr std::size_t kDescriptionLimit = 256;

  struct Topic {
    bool reported = false;
    int state = 0;
  };

  explicit JournalSystem(std::FILE* journal_sink) : sink(journal_sink) {}

  std::mutex mutex;
  std::FILE* sink;  // null: the journal is off
  Topic topics[kJournalTopics];
  char device_descriptions[kDevices][kDescriptionLimit] = {};
};
