// The platform's life: host::Platform builds every part's state and tears it down in order.

#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

#include "platform/devices/device_system.h"
#include "platform/gdi/gdi_system.h"
#include "platform/resources/resource_system.h"
#include "platform/system/journal_system.h"
#include "platform/system/shell_system.h"
#include "platform/windowing/clock.h"
#include "platform/windowing/window_system.h"

System::System(const host::Options& opts) : options(opts) {
  clock = std::make_unique<Clock>(options);
  windows = std::make_unique<WindowSystem>(*clock, options.instance_namespace,
                                           options.instance_directory);
  // Each part of the layer constructs its own state here, one line each:
  gdi = std::make_unique<GdiSystem>();
  resources = std::make_unique<ResourceSystem>();
  shell = std::make_unique<ShellSystem>();
  devices = std::make_unique<DeviceSystem>();
  journal = std::make_unique<JournalSystem>(options.journal);
}

System::~System() = default;

namespace host {

Platform::Platform(const Options& options) {
  if (CurrentSystem() != nullptr) {
    std::fputs("only one host::Platform may exist at a time\n", stderr);
    std::abort();
  }
  SetCurrentSystem(new System(options));
}

Platform::~Platform() {
  System* system = CurrentSystem();
  // Threads of the layer may still call platform operations while they end, so the
  // platform stays reachable until they have all been joined.
  system->windows->Shutdown();
  SetCurrentSystem(nullptr);
  delete system;
}

}  // namespace host
