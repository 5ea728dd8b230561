#pragma once
// The last lines one of the panel's units wrote to the journal (sd-journal), as far as this
// user may read them: the system journal takes root or the systemd-journal or adm group.

#include <string>
#include <vector>

#include "doctor/unit_facts.h"

struct UnitJournal {
  std::vector<std::string> lines;  // oldest first
  std::string unreadable;          // why the journal could not be opened; empty when it was
  // Whether this user sees other users' and the system's entries at all.
  bool sees_system = false;
};

UnitJournal LastJournalLines(UnitManager manager, const char* unit, int count);
