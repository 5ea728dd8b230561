#pragma once
// What systemd says of one of the panel's units, asked over D-Bus (sd-bus) with a short time
// limit: whether it is installed and enabled, how it runs, and the command line and
// environment it starts the panel with. Read-only; any user may ask.

#include <string>
#include <vector>

// Which manager runs the unit: the system's, or the user's own (a desktop session).
enum class UnitManager { kSystem, kUser };

struct UnitFacts {
  // Why the manager could not be asked (no bus, no systemd); empty when it answered.
  std::string unreachable;
  // "enabled", "disabled", "static", "masked", ... as systemctl shows them; empty: not installed.
  std::string file_state;
  std::string active_state;              // "active", "activating", "failed", "inactive", ...
  std::string sub_state;                 // "running", "start", "auto-restart", "dead", ...
  std::vector<std::string> exec_start;   // the program and its arguments
  std::vector<std::string> environment;  // NAME=value, as Environment= sets them
};

inline constexpr char kPanelUnit[] = "panel.service";

UnitFacts FactsOfUnit(UnitManager manager, const char* unit);
