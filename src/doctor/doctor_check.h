#pragma once
// One line of `panel doctor`'s report: what was looked at, whether it is as the panel needs
// it, what was found, and for a problem the one thing to do about it.

#include <string>
#include <utility>
#include <vector>

struct DoctorCheck {
  std::string name;
  bool ok = true;
  std::string found;
  std::string todo;  // empty when ok
};

using DoctorChecks = std::vector<DoctorCheck>;

inline DoctorCheck Fine(std::string name, std::string found) {
  return {std::move(name), true, std::move(found), {}};
}

inline DoctorCheck Problem(std::string name, std::string found, std::string todo) {
  return {std::move(name), false, std::move(found), std::move(todo)};
}
