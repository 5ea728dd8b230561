/*
 * Collects a unit's latest messages from the local journal. LastJournalLines narrows the journal
 * to the unit, walks back from the end and turns the lines round into reading order. It also notes
 * whether this user's groups open the system's entries, since hidden entries would otherwise look
 * like silence.
 */
#include "doctor/unit_journal.h"

#include <grp.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct JournalClose {
  void operator()(sd_journal* journal) const { sd_journal_close(journal); }
};
using Journal = std::unique_ptr<sd_journal, JournalClose>;

bool InGroup(const char* name) {
  const group* entry = getgrnam(name);
  if (entry == nullptr) return false;
  // The effective group is tested by itself because getgroups need not list it.
  if (getegid() == entry->gr_gid) return true;
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  return count > 0 && getgroups(count, groups.data()) == count &&
         std::find(groups.begin(), groups.end(), entry->gr_gid) != groups.end();
}

// As journalctl decides whether to hint that entries are hidden.
bool SeesSystemJournal() {
  return geteuid() == 0 || InGroup("systemd-journal") || InGroup("adm") || InGroup("wheel");
}

}  // namespace

UnitJournal LastJournalLines(UnitManager manager, const char* unit, int count) {
  UnitJournal journal;
  // Set before the journal is opened, so it holds even when opening fails.
  journal.sees_system = SeesSystemJournal();
  sd_journal* opened = nullptr;
  if (const int error = sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY); error < 0) {
    journal.unreadable = std::strerror(-error);
    return journal;
  }
  const Journal owned(opened);
  if (manager == UnitManager::kSystem) {
    // Length 0 tells sd-journal to measure the string itself.
    sd_journal_add_match(opened, ("_SYSTEMD_UNIT=" + std::string(unit)).c_str(), 0);
  } else {
    sd_journal_add_match(opened, ("_SYSTEMD_USER_UNIT=" + std::string(unit)).c_str(), 0);
    // Matches on different fields must both hold, so other users' units of the same name stay out.
    sd_journal_add_match(opened, ("_UID=" + std::to_string(getuid())).c_str(), 0);
  }
  sd_journal_seek_tail(opened);
  // `count` limits the entries visited: one without a MESSAGE is skipped but still uses up a turn.
  for (int i = 0; i < count && sd_journal_previous(opened) > 0; ++i) {
    const void* data = nullptr;
    std::size_t length = 0;
    if (sd_journal_get_data(opened, "MESSAGE", &data, &length) < 0) continue;
    constexpr std::string_view kField = "MESSAGE=";
    const std::string_view field(static_cast<const char*>(data), length);
    // The data is not zero-terminated and includes the field name: the 15 bytes "MESSAGE=started"
    // become "started". The text is copied because the next journal call may invalidate it.
    journal.lines.emplace_back(field.substr(std::min(kField.size(), field.size())));
  }
  std::reverse(journal.lines.begin(), journal.lines.end());
  return journal;
}
