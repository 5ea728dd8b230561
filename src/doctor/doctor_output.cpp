/*
 * Writes the finished checks to a stream, as aligned text with a count at the end or as JSON.
 */
#include "doctor/doctor_output.h"

#include <algorithm>
#include <nlohmann/json.hpp>

void PrintForPeople(const DoctorChecks& checks, std::FILE* out) {
  for (const DoctorCheck& check : checks) {
    // The mark is padded to eight columns, so the names line up; the arrow's nine leading spaces
    // put it under the name.
    std::fprintf(out, "%-8s %s: %s\n", check.ok ? "ok" : "PROBLEM", check.name.c_str(),
                 check.found.c_str());
    if (!check.ok) std::fprintf(out, "         -> %s\n", check.todo.c_str());
  }
  const auto problems = std::count_if(checks.begin(), checks.end(),
                                      [](const DoctorCheck& check) { return !check.ok; });
  std::fprintf(out, "panel doctor: %zu checks, %zu %s\n", checks.size(),
               static_cast<std::size_t>(problems), problems == 1 ? "problem" : "problems");
}

void PrintJson(const DoctorChecks& checks, std::FILE* out) {
  // Made an array explicitly, so that no checks print as [] and not as null.
  nlohmann::json report = nlohmann::json::array();
  for (const DoctorCheck& check : checks) {
    report.push_back(
        {{"name", check.name}, {"ok", check.ok}, {"found", check.found}, {"todo", check.todo}});
  }
  // Replaced, not refused: a device or file name need not be valid UTF-8.
  std::fprintf(out, "%s\n",
               report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}
