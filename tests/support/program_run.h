#pragma once
// A program run to its end, its stdout and stderr kept apart, within a time limit.

#include <chrono>
#include <string>
#include <vector>

struct ProgramOutput {
  int exit_code = -1;  // -1: its output was still open at the time limit (then killed)
  std::string standard_output;
  std::string standard_error;
};

// Runs `argv` (argv[0] a path) and waits until its stdout and stderr close and it exits.
ProgramOutput RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit);
