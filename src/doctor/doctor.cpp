#include "doctor/doctor.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/card_checks.h"
#include "doctor/disk_checks.h"
#include "doctor/doctor_output.h"
#include "shell/command_line.h"

namespace {

// The links the service units give the panel: those the udev rule makes, in order.
std::vector<DeviceOption> ServiceDevices() {
  std::vector<DeviceOption> devices{{1, "/dev/panel-box"}};
  for (int number = 2; number <= 5; ++number) {
    devices.push_back({number, "/dev/panel-box" + std::to_string(number)});
  }
  return devices;
}

constexpr char kUsage[] =
    "Usage: panel doctor [DISK...] [--json] [panel options]\n"
    "Checks why the interface box is not found, or the panel does not run as it should: the\n"
    "USB disks (and each DISK named, /dev/sdc say) and the box's link and rights, the storage\n"
    "card folder and its settings file.\n"
    "The panel's options (--dsk, --storage-card, ...) say what a panel started with them would\n"
    "use; without --dsk, the links the service gives it (/dev/panel-box to /dev/panel-box5).\n"
    "Prints one line per check, ok or PROBLEM with the thing to do; --json prints the checks\n"
    "as a JSON array of objects (name, ok, found, todo). Exit code 0 when nothing is wrong.\n";

}  // namespace

int RunDoctor(int argc, const char* const* argv) {
  // Disks named first, then the panel's options with the doctor's own taken out.
  std::vector<std::string> disks;
  int first_option = 2;
  for (; first_option < argc && argv[first_option][0] != '-'; ++first_option) {
    disks.emplace_back(argv[first_option]);
  }
  std::vector<const char*> panel_argv{argv[0]};
  bool json = false;
  for (int i = first_option; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--json") {
      json = true;
    } else {
      panel_argv.push_back(argv[i]);
    }
  }
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(static_cast<int>(panel_argv.size()), panel_argv.data(), &line, &error)) {
    std::fprintf(stderr, "panel doctor: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  DoctorChecks checks = CheckDisks(line.devices.empty() ? ServiceDevices() : line.devices, disks);
  for (DoctorCheck& check : CheckStorageCard(line.storage_card)) checks.push_back(std::move(check));

  if (json) {
    PrintJson(checks, stdout);
  } else {
    PrintForPeople(checks, stdout);
  }
  const bool all_ok =
      std::all_of(checks.begin(), checks.end(), [](const DoctorCheck& check) { return check.ok; });
  return all_ok ? 0 : 1;
}
