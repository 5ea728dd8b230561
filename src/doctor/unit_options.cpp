#include "doctor/unit_options.h"

#include <cstdlib>
#include <vector>

bool TakeUnitOptions(UnitManager manager, const UnitFacts& unit, CommandLine* line,
                     std::string* error) {
  std::vector<const char*> argv;
  for (const std::string& argument : unit.exec_start) argv.push_back(argument.c_str());
  if (!ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line, error)) return false;
  // A system service has no session: it sees only what its unit sets. A user service gets the
  // session's environment from the user's manager, as this doctor run in the session has it.
  if (manager == UnitManager::kSystem) {
    for (const char* session : {"DISPLAY", "WAYLAND_DISPLAY", "PANEL_SCREEN", "SDL_VIDEODRIVER"}) {
      unsetenv(session);
    }
  }
  for (const std::string& variable : unit.environment) {
    const std::size_t equals = variable.find('=');
    if (equals == std::string::npos) continue;
    setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
  }
  return true;
}

std::string UnitOptionsText(const UnitFacts& unit) {
  std::string text;
  for (std::size_t i = 1; i < unit.exec_start.size(); ++i) {
    text += (text.empty() ? "" : " ") + unit.exec_start[i];
  }
  for (const std::string& variable : unit.environment) text += (text.empty() ? "" : " ") + variable;
  return text.empty() ? "none" : text;
}
