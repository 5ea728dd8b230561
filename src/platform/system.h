#pragma once
// The state of the current platform: one instance per host::Platform. Each part of the layer
// keeps its own state in its own struct here.

#include <memory>

#include "platform/host.h"

class Clock;
struct WindowSystem;
struct GdiSystem;
struct ResourceSystem;
struct ShellSystem;
struct DeviceSystem;
struct JournalSystem;

struct System {
  explicit System(const host::Options& options);
  ~System();

  host::Options options;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<WindowSystem> windows;      // windows, queues, timers, threads, screen
  std::unique_ptr<GdiSystem> gdi;             // contexts, bitmaps, fonts
  std::unique_ptr<ResourceSystem> resources;  // bitmaps, strings, icon, accelerators
  std::unique_ptr<ShellSystem> shell;         // message boxes, launches, readiness, files
  std::unique_ptr<DeviceSystem> devices;      // block devices and their handles
  std::unique_ptr<JournalSystem> journal;     // the operator's lines on changes of state
};

// The current platform. Calling a platform operation without one is a programming error:
// it aborts with a message.
System& Sys();
// The current platform or null; set by host::Platform alone.
System* CurrentSystem();
void SetCurrentSystem(System* system);
// Whether the platform was told to fail every call of the operation `name`
// (host::Options::failing_calls).
bool CallFails(const char* name);
