// `panel doctor` asking systemd about the panel's service, on a private bus where a stand-in
// (tests/shell/fake-systemd, on python3-dbusmock) answers as systemd's manager does: each
// state of the unit in the doctor's words, and the options it takes from the unit.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/background_command.h"
#include "support/doctor_run.h"
#include "support/poll_until.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

constexpr char kFakeSystemd[] = PANEL_SOURCE_DIR "/tests/shell/fake-systemd";

// Makes one shell word of a path or argument, spaces included. The text must hold no single quote,
// which would end the quoting early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A private bus with systemd's stand-in on it, serving panel.service as `unit` describes it
// ("FILE_STATE ACTIVE SUB [ENV...] -- [EXECSTART...]").
class FakeSystemd {
 public:
  // Both commands are built from folder_, which is declared first and so already exists here. The
  // leading exec makes the shell become the daemon, leaving no shell in between.
  explicit FakeSystemd(const std::vector<std::string>& unit)
      : bus_("exec dbus-daemon --session --nofork --address=unix:path=" + folder_.path() +
             "/bus 2>/dev/null"),
        manager_(Command(unit)) {}

  // The file is opened afresh on each try, because it may not exist yet; until then the line stays
  // empty and polling goes on. Since stderr lands in the same file, an error printed first also
  // keeps this from becoming true.
  bool ready() const {
    return PollUntil([&] {
      std::string line;
      std::getline(std::ifstream(folder_.path() + "/said"), line);
      return line == "ready";
    });
  }
  std::string address() const { return "unix:path=" + folder_.path() + "/bus"; }

 private:
  std::string Command(const std::vector<std::string>& unit) const {
    std::string command = "until [ -S " + Quoted(folder_.path() + "/bus") +
                          " ]; do sleep 0.01; done; DBUS_SESSION_BUS_ADDRESS=" + address() +
                          " exec " + kFakeSystemd;
    for (const std::string& word : unit) command += " " + Quoted(word);
    return command + " > " + Quoted(folder_.path() + "/said") + " 2>&1";
  }

  TempDirectory folder_;
  BackgroundCommand bus_;
  BackgroundCommand manager_;
};

struct ServiceCase {
  const char* name;
  std::vector<std::string> unit;
  // Name of the check to look up in the report; the same unit state can be judged by more than
  // one, as the first two rows do.
  const char* check;
  bool ok;
  const char* found;
  const char* todo;
};

// The words before "--" are the unit's states: "enabled", "activating", "start" is a unit still
// starting, which must count as ok. These rows give no environment and no command line.
const ServiceCase kServiceCases[] = {
    {"Running",
     {"enabled", "active", "running", "--"},
     "system service",
     true,
     "panel.service is enabled, active (running)",
     ""},
    {"RunningStartsAtBoot",
     {"enabled", "active", "running", "--"},
     "panel service",
     true,
     "the system service starts the panel at boot",
     ""},
    {"WaitingForTheBox",
     {"enabled", "activating", "start", "--"},
     "system service",
     true,
     "waits for the box",
     ""},
    {"Failed",
     {"enabled", "failed", "failed", "--"},
     "system service",
     false,
     "panel.service is enabled, failed",
     "journalctl -u panel"},
    {"Masked",
     {"masked", "inactive", "dead", "--"},
     "system service",
     false,
     "systemd will not start it",
     "sudo systemctl unmask panel"},
    {"Disabled",
     {"disabled", "inactive", "dead", "--"},
     "panel service",
     false,
     "nothing starts the panel",
     "sudo systemctl enable --now panel"},
    {"NotInstalled",
     {"none", "", "", "--"},
     "system service",
     true,
     "panel.service is not installed",
     ""},
};

class DoctorServiceTest : public ::testing::TestWithParam<ServiceCase> {
 protected:
  // A skip in SetUp also keeps the test body from running, so no bus is started.
  void SetUp() override {
    if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  }
};

TEST_P(DoctorServiceTest, SaysWhatSystemdSaysOfTheUnit) {
  // Declared before the doctor's run, so the bus outlives the process that asks it.
  const FakeSystemd systemd(GetParam().unit);
  ASSERT_TRUE(systemd.ready()) << "the stand-in for systemd did not start";
  const TempDirectory card;
  DoctorRun run({"--storage-card", card.path(), "--screen", "headless"},
                {{"DBUS_SYSTEM_BUS_ADDRESS", systemd.address()}});
  ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(30))) << run.output();
  const nlohmann::json check = run.Check(GetParam().check);
  ASSERT_FALSE(check.is_null()) << run.output();
  // The fallback is the opposite of what is expected, so a report lacking "ok" fails: the Failed
  // row expects false and would get true.
  EXPECT_EQ(check.value("ok", !GetParam().ok), GetParam().ok) << run.output();
  EXPECT_NE(check.value("found", "").find(GetParam().found), std::string::npos) << run.output();
  EXPECT_NE(check.value("todo", "").find(GetParam().todo), std::string::npos) << run.output();
}

INSTANTIATE_TEST_SUITE_P(, DoctorServiceTest, ::testing::ValuesIn(kServiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Given no options, the doctor checks what the service starts the panel with.
TEST(DoctorUnitOptionsTest, AreTakenFromTheServicesCommandLineAndEnvironment) {
  if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  const TempDirectory card;
  // One environment entry stands before "--" and the command line after it, so the screen and the
  // devices reach the doctor by different routes.
  const FakeSystemd systemd({"enabled", "active", "running", "PANEL_SCREEN=headless", "--",
                             "/usr/bin/panel", "--dsk", "1=" + card.path() + "/the-box",
                             "--storage-card", card.path()});
  ASSERT_TRUE(systemd.ready()) << "the stand-in for systemd did not start";
  // The empty option list is the point: the box link and the card can then be known from the unit
  // alone.
  DoctorRun run({}, {{"DBUS_SYSTEM_BUS_ADDRESS", systemd.address()}});
  ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(30))) << run.output();
  const nlohmann::json options = run.Check("panel options");
  ASSERT_FALSE(options.is_null()) << run.output();
  EXPECT_NE(options.value("found", "").find("from the system service's ExecStart and Environment"),
            std::string::npos)
      << run.output();
  // What a panel started so would use: the unit's box link, card and screen.
  EXPECT_NE(run.Check("panel devices").value("found", "").find(card.path() + "/the-box"),
            std::string::npos)
      << run.output();
  EXPECT_NE(run.Check("storage card").value("found", "").find(card.path()), std::string::npos)
      << run.output();
  // The source in brackets shows that the choice came from the unit's environment entry and not
  // from a --screen option.
  EXPECT_NE(run.Check("screen driver").value("found", "").find("(PANEL_SCREEN)"), std::string::npos)
      << run.output();
}

}  // namespace
