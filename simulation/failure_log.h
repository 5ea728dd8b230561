#pragma once
// Where the invariant checkers report: the first failure is kept with the simulated time it
// was seen at; the driver adds the step and the seed when it prints it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace simulation {

struct InvariantFailure {
  std::string invariant;  // e.g. "packet accounting"
  std::string detail;
  std::int64_t time_ms = 0;
};

class FailureLog {
 public:
  void Report(std::string invariant, std::string detail, std::int64_t time_ms) {
    if (!first_) first_ = InvariantFailure{std::move(invariant), std::move(detail), time_ms};
  }
  bool failed() const { return first_.has_value(); }
  const std::optional<InvariantFailure>& first() const { return first_; }

 private:
  std::optional<InvariantFailure> first_;
};

}  // namespace simulation
