#pragma once
// The real `panel` program, run to its end with its standard error kept.

#include <chrono>
#include <string>
#include <vector>

struct ProgramRun {
  int exit_code = -1;  // -1: still running at the timeout (then killed)
  std::string standard_error;
};

// Runs PANEL_BINARY with `args` in an instance namespace of its own, so it never meets a
// panel of another test or of the user.
ProgramRun RunPanelProgram(const std::vector<std::string>& args, std::chrono::milliseconds timeout);
