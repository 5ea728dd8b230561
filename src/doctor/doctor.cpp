/*
 * Runs the doctor: splits the command line into disks, its own --json and the panel's options,
 * runs the checks in turn and prints them as one report. The parsed CommandLine is shared by the
 * steps and may be filled from an installed unit, so that has to happen before the disk, card and
 * screen checks read it. Unit facts, the screen choice and the look at the Wayland display are
 * each made once and passed to the checks that need them. The exit code comes from the collected
 * checks alone, unless the command line is refused or asks for help.
 */
#include "doctor/doctor.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/card_checks.h"
#include "doctor/disk_checks.h"
#include "doctor/doctor_output.h"
#include "doctor/navigation_checks.h"
#include "doctor/screen_checks.h"
#include "doctor/service_checks.h"
#include "doctor/unit_facts.h"
#include "doctor/unit_options.h"
#include "shell/command_line.h"

namespace {

// The links the service units give the panel: those the udev rule makes, in order.
std::vector<DeviceOption> ServiceDevices() {
  std::vector<DeviceOption> devices{{1, "/dev/panel-box"}};
  // The first link has no number in its name; the others run from /dev/panel-box2 to
  // /dev/panel-box5.
  for (int number = 2; number <= 5; ++number) {
    devices.push_back({number, "/dev/panel-box" + std::to_string(number)});
  }
  return devices;
}

std::string Joined(const std::vector<const char*>& arguments) {
  std::string text;
  // Skips the program name: {"panel", "--screen", "x11"} gives "--screen x11".
  for (std::size_t i = 1; i < arguments.size(); ++i)
    text += (i > 1 ? " " : "") + std::string(arguments[i]);
  return text;
}

// Without options of its own the doctor checks what the installed service would use: the
// system unit's, else the user unit's.
DoctorCheck TakeOptions(const std::vector<const char*>& given, const UnitFacts& system,
                        const UnitFacts& user, CommandLine* line) {
  const std::string name = "panel options";
  // The program name alone is size 1 and means no options. --json is already taken out, so `panel
  // doctor --json` still goes by the installed service.
  if (given.size() > 1) return Fine(name, "from the command line: " + Joined(given));
  for (const auto& [manager, unit] :
       {std::pair{UnitManager::kSystem, &system}, std::pair{UnitManager::kUser, &user}}) {
    // A unit that is not installed or has no ExecStart has nothing to say; the next one is tried.
    if (unit->file_state.empty() || unit->exec_start.empty()) continue;
    const std::string where =
        manager == UnitManager::kSystem ? "the system service" : "the user service";
    std::string error;
    // The first unit that gets here decides. If its options are refused, the user unit is not
    // tried in its place, as the fault to report is this one.
    if (!TakeUnitOptions(manager, *unit, line, &error)) {
      return Problem(
          name, where + " starts the panel with options it refuses: " + error,
          "mend its ExecStart line: " + std::string(manager == UnitManager::kSystem
                                                        ? "sudo systemctl edit panel"
                                                        : "systemctl --user edit panel"));
    }
    return Fine(name, "from " + where + "'s ExecStart and Environment: " + UnitOptionsText(*unit));
  }
  return Fine(name,
              "none given and no service to take them from: the service's links "
              "/dev/panel-box to /dev/panel-box5, and the storage card " +
                  line->storage_card);
}

constexpr char kUsage[] =
    "Usage: panel doctor [DISK...] [--json] [panel options]\n"
    "Checks why the interface box is not found, or the panel does not run as it should: the\n"
    "USB disks (and each DISK named, /dev/sdc say) and the box's link and rights, the storage\n"
    "card folder and its settings file, the panel's services and their journal, the screen\n"
    "driver and the display it would take, and the navigation program.\n"
    "The panel's options (--dsk, --storage-card, --screen, --navigation-window, ...) say what a\n"
    "panel started with them would use; without any, those the installed service starts it\n"
    "with; without --dsk, the links the service gives it (/dev/panel-box to /dev/panel-box5).\n"
    "Prints one line per check, ok or PROBLEM with the thing to do; --json prints the checks\n"
    "as a JSON array of objects (name, ok, found, todo). Exit code 0 when nothing is wrong.\n";

}  // namespace

int RunDoctor(int argc, const char* const* argv) {
  // Disks named first, then the panel's options with the doctor's own taken out.
  std::vector<std::string> disks;
  // Skips the program name and the word `doctor`. With `panel doctor /dev/sdc --json` the loop
  // takes /dev/sdc and leaves first_option at 3.
  int first_option = 2;
  for (; first_option < argc && argv[first_option][0] != '-'; ++first_option) {
    disks.emplace_back(argv[first_option]);
  }
  // The name stays in front because TakeOptions and Joined count on options starting at index 1.
  std::vector<const char*> panel_argv{argv[0]};
  bool json = false;
  // From the first option on, a word without a dash is no longer a disk: it may be the value of
  // the option before it.
  for (int i = first_option; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--json") {
      json = true;
    } else {
      panel_argv.push_back(argv[i]);
    }
  }
  CommandLine line;
  std::string error;
  // Parsed even when no options are given, so `line` holds the panel's defaults before a unit's
  // options are put in.
  if (!ParseCommandLine(static_cast<int>(panel_argv.size()), panel_argv.data(), &line, &error)) {
    std::fprintf(stderr, "panel doctor: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const UnitFacts system = FactsOfUnit(UnitManager::kSystem, kPanelUnit);
  const UnitFacts user = FactsOfUnit(UnitManager::kUser, kPanelUnit);
  DoctorChecks checks = CheckServices(system, user);
  // Must come before the checks below: it may write the unit's options into `line`, which they
  // read.
  checks.push_back(TakeOptions(panel_argv, system, user, &line));
  const auto add = [&checks](DoctorChecks more) {
    for (DoctorCheck& check : more) checks.push_back(std::move(check));
  };
  // Links from --dsk, on the command line or in the unit, replace the service's links; they are
  // not added to them.
  add(CheckDisks(line.devices.empty() ? ServiceDevices() : line.devices, disks));
  add(CheckStorageCard(line.storage_card));
  const ScreenChoice screen = ChooseScreen(line.screen);
  // Asked with the navigation window's query, so the same answer serves both the screen check and
  // the navigation check.
  const WaylandDisplayLook wayland = LookAtWaylandDisplay(line.navigation_window);
  add(CheckScreen(screen, wayland));
  checks.push_back(CheckNavigation(line.navigation_window, screen.driver, wayland));

  if (json) {
    PrintJson(checks, stdout);
  } else {
    PrintForPeople(checks, stdout);
  }
  const bool all_ok =
      std::all_of(checks.begin(), checks.end(), [](const DoctorCheck& check) { return check.ok; });
  // A single failed check is enough for 1; 2 is kept for a command line that does not parse.
  return all_ok ? 0 : 1;
}
