// The device platform's services the app uses that desktop Windows lacks or names otherwise.

#include "ce_services.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

// This file calls the platform's own SetForegroundWindow.
#undef SetForegroundWindow

namespace {
std::atomic<int> started_signals{0};
}  // namespace

int StartedSignals() { return started_signals.load(); }

void SignalStarted(DWORD /*launch_code*/) {
  started_signals.fetch_add(1);
  std::fputs("panel: started\n", stderr);
}

BOOL ForegroundWithPopup(HWND window) {
  const auto value = reinterpret_cast<std::uintptr_t>(window);
  HWND named = reinterpret_cast<HWND>(value & ~std::uintptr_t{1});
  if ((value & 1) != 0) named = GetLastActivePopup(named);
  return SetForegroundWindow(named);
}

// "\Storage Card\..." is a path from the root of the current drive on desktop Windows too, so
// the path is used as it is: the folder "Storage Card" at the root of that drive.
std::FILE* OpenPlatformFile(const char* platform_path, const char* mode) {
  return std::fopen(platform_path, mode);
}
