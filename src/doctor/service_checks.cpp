/*
 * Judges the panel's systemd units: the state of each, whether exactly one of them is set to start
 * the panel, and their last journal lines. It works on unit facts the caller has fetched and asks
 * systemd for nothing but the journal. A manager that cannot be asked is not a problem in itself,
 * and its unit then counts as not installed in the later tests.
 */
#include "doctor/service_checks.h"

#include <pwd.h>
#include <unistd.h>

#include "doctor/unit_journal.h"

namespace {

constexpr int kJournalLines = 5;

// Both parts are needed: an empty file state means "not installed" only if the manager could be
// asked.
bool Installed(const UnitFacts& unit) {
  return unit.unreachable.empty() && !unit.file_state.empty();
}

bool Enabled(const UnitFacts& unit) {
  // Other file states, such as "disabled" or "static", do not count as starting the panel by
  // themselves.
  return Installed(unit) && (unit.file_state == "enabled" || unit.file_state == "enabled-runtime");
}

// The systemctl command for this manager, as a person types it.
std::string Systemctl(UnitManager manager) {
  return manager == UnitManager::kSystem ? "sudo systemctl" : "systemctl --user";
}

std::string Journalctl(UnitManager manager) {
  return manager == UnitManager::kSystem ? "journalctl -u panel" : "journalctl --user -u panel";
}

DoctorCheck ItsState(UnitManager manager, const UnitFacts& unit) {
  const std::string name = manager == UnitManager::kSystem ? "system service" : "user service";
  // Comes first, as the other fields tell nothing when the manager gave no answer.
  if (!unit.unreachable.empty()) return Fine(name, "systemd cannot be asked: " + unit.unreachable);
  if (unit.file_state.empty()) return Fine(name, std::string(kPanelUnit) + " is not installed");
  const std::string found = std::string(kPanelUnit) + " is " + unit.file_state + ", " +
                            unit.active_state + " (" + unit.sub_state + ")";
  // Also matches "masked-runtime". Tested before the active state, since a restart is refused
  // while the unit is masked.
  if (unit.file_state.starts_with("masked")) {
    return Problem(name, found + ": systemd will not start it",
                   Systemctl(manager) + " unmask panel");
  }
  if (unit.active_state == "failed") {
    return Problem(name, found,
                   "see why in its journal lines (" + Journalctl(manager) + "), then " +
                       Systemctl(manager) + " restart panel");
  }
  // Must come before the general "activating" case, which would call a panel that keeps ending a
  // healthy wait for the box.
  if (unit.active_state == "activating" && unit.sub_state == "auto-restart") {
    return Problem(name, found + ": the panel ended and systemd starts it again",
                   "see why in its journal lines (" + Journalctl(manager) + ")");
  }
  if (unit.active_state == "activating") {
    return Fine(name, found +
                          ": the panel runs and waits for the box (it tells systemd it is "
                          "ready once the box is found)");
  }
  // A stopped unit is fine here; whether something starts the panel is for WhichStarts to say.
  return Fine(name, found);
}

// One of the two should start the panel; both would contend for the box.
DoctorCheck WhichStarts(const UnitFacts& system, const UnitFacts& user) {
  const std::string name = "panel service";
  // Only when both are silent. With one answer the other unit counts as not enabled, and the
  // verdict rests on the one that is known.
  if (!system.unreachable.empty() && !user.unreachable.empty()) {
    return Fine(name, "not known: neither systemd manager can be asked");
  }
  if (Enabled(system) && Enabled(user)) {
    return Problem(name,
                   "both the system and the user service are enabled: each would open the box "
                   "and one of them finds it taken",
                   "keep one: systemctl --user disable --now panel (in a desktop session) or "
                   "sudo systemctl disable --now panel");
  }
  if (Enabled(system)) return Fine(name, "the system service starts the panel at boot");
  if (Enabled(user)) return Fine(name, "the user service starts the panel with your session");
  if (!Installed(system) && !Installed(user)) {
    return Fine(name, "no panel service is installed: the panel runs only when started by hand");
  }
  // At least one unit is installed but neither is enabled, for example a "disabled" system unit
  // and no user unit.
  return Problem(name,
                 "neither the system nor the user service is enabled: nothing starts the panel",
                 "sudo systemctl enable --now panel (on the car's computer), or systemctl --user "
                 "enable --now panel (in a desktop session)");
}

std::string UserName() {
  const passwd* entry = getpwuid(geteuid());
  // The effective user, whose rights decide what can be read; its number stands in when it has no
  // passwd entry.
  return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

DoctorCheck ItsJournal(UnitManager manager) {
  const std::string name =
      manager == UnitManager::kSystem ? "system service journal" : "user service journal";
  const UnitJournal journal = LastJournalLines(manager, kPanelUnit, kJournalLines);
  if (!journal.unreadable.empty()) {
    // Not being able to open the journal says nothing about the panel, so it is no problem.
    return Fine(name, "the journal cannot be opened (" + journal.unreadable + ")");
  }
  std::string lines;
  // Joined into one line, as the report has one per check: "a" and "b" give "a | b".
  for (const std::string& line : journal.lines) lines += (lines.empty() ? "" : " | ") + line;
  // Lines may be missing without an error when the user has no right to them, so this is told even
  // when some were found. It does not concern the user unit.
  if (manager == UnitManager::kSystem && !journal.sees_system) {
    return Problem(name,
                   lines.empty() ? "none that you may read" : lines + " (only what you may read)",
                   "add yourself to the systemd-journal group (sudo adduser " + UserName() +
                       " systemd-journal, then log in again), or run `sudo panel doctor`");
  }
  return Fine(name, lines.empty() ? "no lines" : lines);
}

}  // namespace

DoctorChecks CheckServices(const UnitFacts& system, const UnitFacts& user) {
  DoctorChecks checks{ItsState(UnitManager::kSystem, system), ItsState(UnitManager::kUser, user),
                      WhichStarts(system, user)};
  // A unit that is not installed gets no journal check, so the report holds three to five service
  // checks.
  if (Installed(system)) checks.push_back(ItsJournal(UnitManager::kSystem));
  if (Installed(user)) checks.push_back(ItsJournal(UnitManager::kUser));
  return checks;
}
