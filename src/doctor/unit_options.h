#pragma once
// The options a unit starts the panel with, for a doctor given none of its own: the unit's
// ExecStart arguments, parsed as the panel parses them, and its Environment, put into this
// process's environment so the screen checks see what the panel would.

#include <string>

#include "doctor/unit_facts.h"
#include "shell/command_line.h"

// False, with the reason in *error, when the panel would refuse the unit's arguments.
bool TakeUnitOptions(UnitManager manager, const UnitFacts& unit, CommandLine* line,
                     std::string* error);
// The unit's arguments and environment, as a person reads them.
std::string UnitOptionsText(const UnitFacts& unit);
