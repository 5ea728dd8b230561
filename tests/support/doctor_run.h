#pragma once
// `panel doctor --json` as a test runs it: the real program, its report parsed.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/program_run.h"

struct DoctorRun {
  int exit_code = -1;
  nlohmann::json checks = nlohmann::json::array();
  std::string output;  // stdout and stderr, for failure messages

  // The check so named; a failure and an empty object when there is none.
  nlohmann::json Check(const std::string& name) const {
    for (const nlohmann::json& check : checks) {
      if (check.value("name", "") == name) return check;
    }
    ADD_FAILURE() << "no check \"" << name << "\" in\n" << output;
    return nlohmann::json::object();
  }
};

// Runs `prefix` (a program that runs the next, as `runuser -u nobody --`; may be empty), then
// `panel doctor` with `args` and --json.
inline DoctorRun RunDoctorJson(const std::vector<std::string>& args,
                               const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.push_back(PANEL_BINARY);
  argv.push_back("doctor");
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--json");
  const ProgramOutput run = RunProgram(argv, std::chrono::seconds(30));
  DoctorRun result;
  result.exit_code = run.exit_code;
  result.output = run.standard_output + run.standard_error;
  result.checks = nlohmann::json::parse(run.standard_output, nullptr, false);
  EXPECT_FALSE(result.checks.is_discarded()) << "not JSON:\n" << result.output;
  return result;
}
