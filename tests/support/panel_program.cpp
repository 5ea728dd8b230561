/*
 * Runs the panel binary once through PanelProcess and gathers its exit code and standard error,
 * leaving both at their defaults when it does not start.
 */
#include "support/panel_program.h"

#include <unistd.h>

#include <filesystem>

#include "support/panel_process.h"

ProgramRun RunPanelProgram(const std::vector<std::string>& args,
                           std::chrono::milliseconds timeout) {
  static int serial = 0;
  // The process id separates parallel test processes and the serial number separates calls within
  // one; the name serves both the namespace and the stderr file.
  const std::string name =
      "test-program-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  const std::filesystem::path stderr_path =
      std::filesystem::temp_directory_path() / (name + ".stderr");
  ProgramRun run;
  {
    PanelProcess process({args, {{"PANEL_INSTANCE_NAMESPACE", name}}, stderr_path});
    if (!process.started()) return run;
    run.exit_code = process.WaitForExit(timeout);
    run.standard_error = process.Stderr();
  }  // a program still running at the timeout is killed here
  std::filesystem::remove(stderr_path);
  return run;
}
