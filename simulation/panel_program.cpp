#include "simulation/panel_program.h"

#include "link/start_link.h"
#include "platform/resources/embedded_file.h"
#include "platform/windowing/clock.h"
#include "shell/startup.h"

namespace simulation {
namespace {

// The hidden window's procedure gets no context of its own, and one program runs at a time
// on this thread: this is the one whose ticks are watched.
thread_local PanelProgram::TickObserver* tick_observer = nullptr;

constexpr auto kModule = 1;

}  // namespace

PanelProgram::PanelProgram(const Options& options, std::shared_ptr<BoxUnderTest> box,
                           TickObserver& observer)
    : start_ms_(options.start_ms), box_(std::move(box)) {
  host::Options platform_options;
  platform_options.virtual_clock = true;
  platform_options.storage_card_root = options.storage_card.string();
  platform_options.instance_namespace = options.instance_namespace;
  platform_options.virtual_local_time = AddToSystemTime(options.local_time_at_zero, start_ms_);
  platform_ = std::make_unique<host::Platform>(platform_options);
  host::SetResources(PanelResourceFiles());
  host::RegisterBlockDevice(kBoxDeviceNumber, box_);
  // The other programs of the unit, the launcher in front, as in the car.
  const RECT screen{0, 0, host::kScreenWidth, host::kScreenHeight};
  navigation_ = host::CreateForeignWindow(L"Navigation", L"Atlan", screen, RGB(24, 70, 40));
  host::BringToFront(host::CreateForeignWindow(L"Launcher", L"Home", screen, RGB(20, 32, 64)));
  tick_observer = &observer;
}

PanelProgram::~PanelProgram() {
  tick_observer = nullptr;
  platform_.reset();
  app_.reset();
}

bool PanelProgram::StartUp() {
  return ::StartUp(*app_, reinterpret_cast<HINSTANCE>(kModule), nullptr) == StartUpResult::kStarted &&
         RegisterDiskReadClass(ObservedDiskReadWndProc) != 0;
}

bool PanelProgram::FollowLink() {
  if (link_started_ || !box_->Discoverable()) return link_started_;
  in_link_start_ = true;
  link_started_ = StartLink(*app_) != nullptr;
  in_link_start_ = false;
  return link_started_;
}

bool PanelProgram::Run(std::uint32_t ms) { return host::RunFor(ms); }

LRESULT PanelProgram::ObservedDiskReadWndProc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  const bool tick = message == WM_TIMER && tick_observer != nullptr;
  if (tick) tick_observer->TickStarted();
  const LRESULT result = DiskReadWndProc(window, message, wparam, lparam);
  if (tick) tick_observer->TickEnded();
  return result;
}

}  // namespace simulation
