/*
 * Adds up CPU time and voluntary switches over a process's threads from /proc, and reads its peak
 * memory through the same line parser.
 */
#include "support/process_figures.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::int64_t StatusField(const std::filesystem::path& status, const std::string& name) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    // The colon keeps longer field names from matching; stoll skips the leading tab and stops
    // before a unit.
    if (line.starts_with(name + ":")) return std::stoll(line.substr(name.size() + 1));
  }
  return 0;
}

}  // namespace

ProcessSample SampleProcess(pid_t pid) {
  ProcessSample sample;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    std::int64_t on_cpu_ns = 0;
    if (schedstat >> on_cpu_ns) sample.cpu_ns += on_cpu_ns;
    sample.wakeups += StatusField(task.path() / "status", "voluntary_ctxt_switches");
  }
  return sample;
}

std::int64_t PeakMemoryBytes(pid_t pid) {
  // The kernel gives this field in kB, so 2048 becomes 2,097,152 bytes.
  return StatusField("/proc/" + std::to_string(pid) + "/status", "VmHWM") * 1024;
}
