// The current platform, reachable from every platform operation.

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/system.h"

namespace {

// The platform of the running host::Platform; null outside one.
std::atomic<System*> g_system{nullptr};

}  // namespace

System* CurrentSystem() { return g_system.load(); }

void SetCurrentSystem(System* system) { g_system.store(system); }

System& Sys() {
  System* system = g_system.load();
  if (system == nullptr) {
    std::fputs("platform operation called without a host::Platform\n", stderr);
    std::abort();
  }
  return *system;
}

bool CallFails(const char* name) { return Sys().options.failing_calls.contains(name); }
