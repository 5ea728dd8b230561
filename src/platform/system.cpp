#include "platform/system.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/device_system.h"
#include "platform/gdi_system.h"
#include "platform/resource_system.h"
#include "platform/shell_system.h"
#include "platform/window_system.h"

namespace {

// The platform of the running host::Platform; null outside one.
std::atomic<System*> g_system{nullptr};

}  // namespace

System::System(const host::Options& opts) : options(opts) {
  clock = std::make_unique<Clock>(options);
  windows = std::make_unique<WindowSystem>(*clock, options.instance_namespace);
  // Each part of the layer constructs its own state here, one line each:
  gdi = std::make_unique<GdiSystem>();
  resources = std::make_unique<ResourceSystem>();
  shell = std::make_unique<ShellSystem>();
  devices = std::make_unique<DeviceSystem>();
}

System::~System() = default;

System& Sys() {
  System* system = g_system.load();
  if (system == nullptr) {
    std::fputs("platform operation called without a host::Platform\n", stderr);
    std::abort();
  }
  return *system;
}

namespace host {

Platform::Platform(const Options& options) {
  if (g_system.load() != nullptr) {
    std::fputs("only one host::Platform may exist at a time\n", stderr);
    std::abort();
  }
  g_system.store(new System(options));
}

Platform::~Platform() {
  System* system = g_system.load();
  // Threads of the layer may still call platform operations while they end, so the
  // platform stays reachable until they have all been joined.
  system->windows->Shutdown();
  g_system.store(nullptr);
  delete system;
}

}  // namespace host
