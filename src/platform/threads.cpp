#include <thread>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/system.h"

void Sleep(DWORD ms) {
  Clock& clock = *Sys().clock;
  // Under the virtual clock the sleeper is the test's own thread: time just moves on.
  if (clock.is_virtual()) {
    clock.Advance(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
