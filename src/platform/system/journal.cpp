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

// Writes "panel: ", the formatted text and a line end in one write, so lines of two threads
// never mix; a longer line is cut.
void WriteLine(std::FILE* sink, const char* format, va_list arguments) {
  char line[JournalSystem::kLineLimit];
  std::memcpy(line, kPrefix, sizeof(kPrefix) - 1);
  // Leaves one byte for the line end. The prefix takes 7, so a limit of 100 gives room for 92
  // characters; the terminating null lands in the last byte, where the line end replaces it.
  const std::size_t room = sizeof(line) - (sizeof(kPrefix) - 1) - 1;
  const int length = std::vsnprintf(line + sizeof(kPrefix) - 1, room + 1, format, arguments);
  if (length < 0) return;
  // vsnprintf returns the length the full text would have had, which may exceed what it wrote.
  std::size_t end = sizeof(kPrefix) - 1 + std::min<std::size_t>(length, room);
  line[end++] = '\n';
  std::fwrite(line, 1, end, sink);
  std::fflush(sink);
}

}  // namespace

void JournalState(int topic, int state, const char* format, ...) {
  if (topic < 0 || topic >= kJournalTopics) return;
  JournalSystem& journal = Journal();
  std::lock_guard lock(journal.mutex);
  JournalSystem::Topic& entry = journal.topics[topic];
  // `reported` lets a topic's first state through even if it equals the initial value of `state`.
  if (entry.reported && entry.state == state) return;
  entry.reported = true;
  entry.state = state;
  // The state is already stored, so a null format changes it silently and repeating that state
  // later writes nothing.
  if (format == nullptr || journal.sink == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  WriteLine(journal.sink, format, arguments);
  va_end(arguments);
}

void JournalLine(const char* format, ...) {
  System* system = CurrentSystem();
  va_list arguments;
  va_start(arguments, format);
  // Before the platform exists or after it is gone, the line goes to stderr; Sys() would abort
  // here.
  if (system == nullptr) {
    WriteLine(stderr, format, arguments);
  } else if (system->journal->sink != nullptr) {
    std::lock_guard lock(system->journal->mutex);
    WriteLine(system->journal->sink, format, arguments);
  }
  va_end(arguments);
}

void SetDeviceDescription(int number, const char* description) {
  JournalSystem& journal = Journal();
  if (number < 1 || number > JournalSystem::kDevices) return;
  std::lock_guard lock(journal.mutex);
  // Devices count from 1, the array from 0. A longer description is cut, a null one stored as
  // empty.
  char* text = journal.device_descriptions[number - 1];
  std::snprintf(text, JournalSystem::kDescriptionLimit, "%s", description ? description : "");
}

const char* DeviceDescription(int number) {
  if (number < 1 || number > JournalSystem::kDevices) return "";
  // Written once at start, before the threads that read it exist.
  return Journal().device_descriptions[number - 1];
}
