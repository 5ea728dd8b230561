#include "demo/demo.h"

#include <chrono>
#include <cstdint>
#include <ctime>

#include "platform/host.h"

namespace {

// Each key makes the simulated box deliver a factory-side key code.
struct DemoKey {
  char key;
  std::uint8_t code;
};
constexpr DemoKey kDemoKeys[] = {{'s', 0x53}, {'h', 0x82}, {'x', 0x3A}, {'m', 0x83},
                                 {'b', 0x81}, {'n', 0x56}, {'1', 0x51}, {'2', 0x52},
                                 {'3', 0x34}, {'4', 0x35}, {'7', 0x37}};
constexpr char kNavigationKey = 'g';

}  // namespace

std::shared_ptr<sim::SimulatedBox> MakeDemoBox(const std::string& packet_log_path) {
  constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const std::int64_t ms_into_second =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::int64_t time_of_day_ms =
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms_into_second;
  sim::SimulatedBox::Options options;
  // With this start, start plus host::NowMs equals the local time of day, modulo a day. The second
  // % is needed because the first keeps the sign: 36,000,000 - 50,000,000 gives -14,000,000, which
  // becomes 72,400,000.
  options.unit.clock_start_ms = ((time_of_day_ms - host::NowMs()) % kDayMs + kDayMs) % kDayMs;
  options.packet_log_path = packet_log_path;
  return std::make_shared<sim::SimulatedBox>(options, host::NowMs);
}

StandIns CreateStandIns() {
  StandIns stand_ins;
  const RECT screen{0, 0, host::kScreenWidth, host::kScreenHeight};
  stand_ins.navigation =
      host::CreateForeignWindow(L"NavigationStandIn", L"Atlan", screen, RGB(24, 70, 40));
  stand_ins.launcher =
      host::CreateForeignWindow(L"LauncherStandIn", L"Home", screen, RGB(20, 32, 64));
  // Both windows get the whole screen as their rectangle, so the launcher is raised last to be in
  // front at the start.
  host::BringToFront(stand_ins.launcher);
  return stand_ins;
}

std::string DemoKeys() {
  std::string keys;
  for (const DemoKey& demo : kDemoKeys) keys += demo.key;
  return keys + kNavigationKey;
}

bool HandleDemoKey(sim::SimulatedBox* box, const StandIns& stand_ins, int key, bool ctrl) {
  if (box == nullptr || ctrl) return false;
  const int lower = (key >= 'A' && key <= 'Z') ? key - 'A' + 'a' : key;
  if (lower == kNavigationKey) {
    // On a desktop the navigation stand-in is a program of its own.
    const HWND navigation =
        stand_ins.navigation != nullptr ? stand_ins.navigation : FindWindowW(nullptr, L"Atlan");
    if (navigation != nullptr) host::BringToFront(navigation);
    // The key counts as handled even when no navigation window was found.
    return true;
  }
  for (const DemoKey& demo : kDemoKeys) {
    if (demo.key == lower) {
      box->QueueKeyCode(demo.code);
      return true;
    }
  }
  return false;
}
