#pragma once
// The real `panel doctor --json`, started in an environment of the test's: its exit code and
// its report, parsed. Neither systemd manager is reachable unless the test names a bus
// (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS), so a machine with the panel installed
// does not lend the doctor its service's options.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_directory.h"

class DoctorRun {
 public:
  // `env` entries are added to (or replace in) the test's environment; an empty value removes
  // the variable. `runner`, when given, is a program (a path) and its arguments that run the
  // doctor, as `/usr/sbin/runuser -u nobody --` runs it as another user.
  DoctorRun(const std::vector<std::string>& options, std::map<std::string, std::string> env,
            const std::vector<std::string>& runner = {});
  ~DoctorRun();
  DoctorRun(const DoctorRun&) = delete;
  DoctorRun& operator=(const DoctorRun&) = delete;

  // Whether it has ended; never waits (for a test that serves a compositor meanwhile).
  bool Ended();
  // Waits until it ends, at most `limit`; false when it still runs (it is killed when the
  // object goes).
  bool WaitForEnd(std::chrono::milliseconds limit);

  // Once it has ended: its exit code (128 + signal for a signal), and its report (null when
  // its output was no JSON).
  int exit_code() const { return exit_code_; }
  const nlohmann::json& report() const { return report_; }
  std::string output() const;  // stdout and stderr, for messages
  // The check so named; null when the report has none.
  nlohmann::json Check(const std::string& name) const;

 private:
  void Read();

  TempDirectory folder_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int exit_code_ = -1;
  nlohmann::json report_;
};
