// The operator's journal (platform/system/journal.h) on the Win32 build: the same lines on
// stderr, each written when its topic's state changes. One journal per process here.

#include "platform/system/journal.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr int kDevices = 5;
constexpr std::size_t kDescriptionLimit = 256;

struct Journal {
  std::mutex mutex;
  // Tells a topic never reported from one whose state is 0, so a first state of 0 is still
  // written.
  bool reported[kJournalTopics] = {};
  int states[kJournalTopics] = {};
  char descriptions[kDevices][kDescriptionLimit] = {};
};

Journal& TheJournal() {
  static Journal journal;
  return journal;
}

// Callers hold the journal's mutex, which keeps the pieces of one line together when several
// threads write.
void WriteLine(const char* format, va_list arguments) {
  std::fputs("panel: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void JournalState(int topic, int state, const char* format, ...) {
  if (topic < 0 || topic >= kJournalTopics) return;
  Journal& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  // States 0, 0, 1 for one topic write a line for the first and the third call.
  if (journal.reported[topic] && journal.states[topic] == state) return;
  journal.reported[topic] = true;
  journal.states[topic] = state;
  // A null format records the state without a line, so repeating that state later stays silent
  // too.
  if (format == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  WriteLine(format, arguments);
  va_end(arguments);
}

// Belongs to no topic, so it is written on every call and leaves the recorded states alone.
void JournalLine(const char* format, ...) {
  std::lock_guard lock(TheJournal().mutex);
  va_list arguments;
  va_start(arguments, format);
  WriteLine(format, arguments);
  va_end(arguments);
}

void SetDeviceDescription(int number, const char* description) {
  if (number < 1 || number > kDevices) return;
  Journal& journal = TheJournal();
  std::lock_guard lock(journal.mutex);
  // Keeps at most 255 characters and the terminator; null clears the text.
  std::snprintf(journal.descriptions[number - 1], kDescriptionLimit, "%s",
                description ? description : "");
}

const char* DeviceDescription(int number) {
  if (number < 1 || number > kDevices) return "";
  return TheJournal().descriptions[number - 1];
}
