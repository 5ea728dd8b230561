#pragma once
// Demo keys read from a file as they arrive, usually a FIFO: a test on a desktop whose seat
// has no keyboard (a car computer's touch screen) presses the factory side's keys at the
// moments it chooses. A thread of its own that waits on the file.

#include <string>
#include <thread>

#include "demo/demo.h"
#include "platform/system/unique_fd.h"

class DemoKeyFeed {
 public:
  // Opens `path`; on failure ok() is false and *error says why. `box` and `stand_ins` must
  // outlive this.
  DemoKeyFeed(const std::string& path, sim::SimulatedBox* box, const StandIns& stand_ins,
              std::string* error);
  ~DemoKeyFeed();
  DemoKeyFeed(const DemoKeyFeed&) = delete;
  DemoKeyFeed& operator=(const DemoKeyFeed&) = delete;

  bool ok() const { return thread_.joinable(); }

 private:
  void Run();

  sim::SimulatedBox* box_;
  const StandIns& stand_ins_;
  UniqueFd file_;
  UniqueFd stop_;
  std::thread thread_;
};
