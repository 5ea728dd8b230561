#pragma once
// What a run asks to happen by itself as time passes: the simulated unit asking for the panel
// shortly after start, demo keys typed one a second, the screen saved every few seconds, the
// end after a time. A thread of its own that sleeps until the next one is due.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "demo/demo.h"

struct DemoScriptOptions {
  bool show_panel = false;  // the simulated unit asks for the panel 1.5 s after start
  std::string typed_keys;   // pressed one a second, from 3 s after start
  std::string periodic_screenshot;           // empty: none
  std::chrono::milliseconds screenshot_period{0};
  std::chrono::milliseconds end_after{0};  // 0: no end of its own
};

class DemoScript {
 public:
  // `box` and `stand_ins` must outlive this; `end` runs once when the end is due.
  DemoScript(const DemoScriptOptions& options, sim::SimulatedBox* box, const StandIns& stand_ins,
             std::function<void()> end);
  ~DemoScript();
  DemoScript(const DemoScript&) = delete;
  DemoScript& operator=(const DemoScript&) = delete;

 private:
  void Run();

  const DemoScriptOptions options_;
  sim::SimulatedBox* box_;
  const StandIns& stand_ins_;
  const std::function<void()> end_;
  std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stop_ = false;  // guarded by mutex_
  std::thread thread_;
};
