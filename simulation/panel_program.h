#pragma once
// One run of the panel program, from start to quit, on the calling thread alone: the UI's
// start-up, then the link (the device thread's work) on the same thread once the box can be
// found, so every message of both windows is taken in one order on one virtual clock. A
// fresh platform per program stands for a fresh process; the box and the card outlive it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "platform/host.h"
#include "simulation/box_under_test.h"

namespace simulation {

inline constexpr int kBoxDeviceNumber = 2;

class PanelProgram {
 public:
  // Told when a poll tick starts and ends.
  class TickObserver {
   public:
    virtual ~TickObserver() = default;
    virtual void TickStarted() = 0;
    virtual void TickEnded() = 0;
  };

  struct Options {
    std::filesystem::path storage_card;
    std::int64_t start_ms = 0;  // simulated time at which this program starts
    SYSTEMTIME local_time_at_zero{2026, 1, 1, 5, 8, 0, 0, 0};
    std::string instance_namespace;
  };

  PanelProgram(const Options& options, std::shared_ptr<BoxUnderTest> box, TickObserver& observer);
  // Ends the process: the platform (and with it the box's handle), then the app.
  ~PanelProgram();
  PanelProgram(const PanelProgram&) = delete;
  PanelProgram& operator=(const PanelProgram&) = delete;

  // The UI thread's start-up; false when it failed.
  bool StartUp();
  // The device thread waits for the box until a discovery pass can find it; then the link
  // starts (the start-up packets and the first poll timer). True once it has started.
  bool FollowLink();
  bool link_started() const { return link_started_; }
  bool in_link_start() const { return in_link_start_; }
  // Runs the thread's messages for `ms`; false once the program has quit.
  bool Run(std::uint32_t ms);

  App& app() { return *app_; }
  HWND navigation() const { return navigation_; }
  // Simulated time: the program's start plus its own clock.
  std::int64_t Now() const { return start_ms_ + host::NowMs(); }

 private:
  static LRESULT ObservedDiskReadWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  const std::int64_t start_ms_;
  std::shared_ptr<BoxUnderTest> box_;
  std::unique_ptr<App> app_ = std::make_unique<App>();
  std::unique_ptr<host::Platform> platform_;
  HWND navigation_ = nullptr;
  bool link_started_ = false;
  bool in_link_start_ = false;
};

}  // namespace simulation
