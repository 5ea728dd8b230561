// The journal's states and its one sink.

#include "platform/system/journal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/system.h"
#include "platform/system/journal_system.h"

namespace {

constexpr char kPrefix[] = "panel: ";

JournalSystem& Journal() { return *Sys().journal; }

}  // namespace

void JournalState(int topic, int state, const char* format, ...) {
  if (topic < 0 || topic >= kJournalTopics) return;
  JournalSystem& journal = Journal();
  std::lock_guard lock(journal.mutex);
  JournalSystem::Topic& entry = journal.topics[topic];
  if (entry.reported && entry.state == state) return;
  entry.reported = true;
  entry.state = state;
  if (format == nullptr || journal.sink == nullptr) return;
  // One write per line, so lines of two threads never mix; a longer line is cut.
  char line[JournalSystem::kLineLimit];
  std::memcpy(line, kPrefix, sizeof(kPrefix) - 1);
  const std::size_t room = sizeof(line) - (sizeof(kPrefix) - 1) - 1;
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line + sizeof(kPrefix) - 1, room + 1, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  std::size_t end = sizeof(kPrefix) - 1 + std::min<std::size_t>(length, room);
  line[end++] = '\n';
  std::fwrite(line, 1, end, journal.sink);
  std::fflush(journal.sink);
}

void SetDeviceDescription(int number, const char* description) {
  JournalSystem& journal = Journal();
  if (number < 1 || number > JournalSystem::kDevices) return;
  std::lock_guard lock(journal.mutex);
  char* text = journal.device_descriptions[number - 1];
  std::snprintf(text, JournalSystem::kDescriptionLimit, "%s", description ? description : "");
}

const char* DeviceDescription(int number) {
  if (number < 1 || number > JournalSystem::kDevices) return "";
  // Written once at start, before the threads that read it exist.
  return Journal().device_descriptions[number - 1];
}
