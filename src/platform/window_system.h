#pragma once
// The state of windows, message queues, timers, threads and the screen.

#include <atomic>
#include <mutex>

class Clock;

struct WindowSystem {
  explicit WindowSystem(Clock& clock);
  ~WindowSystem();
  // Ends every thread the layer started; called before the rest of the platform goes.
  void Shutdown();

  Clock& clock;
  std::atomic<bool> shutting_down{false};
};
