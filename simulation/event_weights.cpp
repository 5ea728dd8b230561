/*
 * Keeps one table of event kinds with their names and default weights, and lets a text override
 * the weights. A new EventWeights starts from the table, ParseWeights then overwrites the entries
 * its text names, and total() adds up the result. The table is read by position as well as by its
 * kind field, so its rows must stay in the order of the enum.
 */
#include "simulation/event_weights.h"

#include <charconv>
#include <numeric>

namespace simulation {
namespace {

struct KindInfo {
  EventKind kind;
  std::string_view name;
  int weight;
};

// Touches and keys dominate, as in the car; faults and restarts are rare.
constexpr KindInfo kKinds[kEventKinds] = {
    {EventKind::kTap, "tap", 300},
    {EventKind::kHold, "hold", 60},
    {EventKind::kSlide, "slide", 60},
    {EventKind::kDeadZone, "dead_zone", 40},
    {EventKind::kNearCloseBox, "near_close_box", 20},
    {EventKind::kCloseBox, "close_box", 1},
    {EventKind::kTouchAnywhere, "touch_anywhere", 60},
    {EventKind::kKey, "key", 200},
    {EventKind::kUnknownKey, "unknown_key", 20},
    {EventKind::kKeyBurst, "key_burst", 20},
    {EventKind::kModeSwitchTouch, "mode_switch_touch", 20},
    {EventKind::kUnitButton, "unit_button", 120},
    {EventKind::kRandomRows, "random_rows", 10},
    {EventKind::kGarbage, "garbage", 6},
    {EventKind::kShortReads, "short_reads", 6},
    {EventKind::kFailedReads, "failed_reads", 6},
    {EventKind::kFailedWrites, "failed_writes", 6},
    {EventKind::kUnplugShort, "unplug_short", 4},
    {EventKind::kUnplugLong, "unplug_long", 1},
    {EventKind::kSignatureGone, "signature_gone", 2},
    {EventKind::kNavigationFront, "navigation_front", 10},
    {EventKind::kSettingsFault, "settings_fault", 2},
    {EventKind::kRestart, "restart", 2},
    {EventKind::kPowerCutInSave, "power_cut_in_save", 3},
    {EventKind::kLoad, "load", 20},
};

// With all 25 kinds at this limit the total is 25000000, which still fits an int.
constexpr int kMaxWeight = 1000000;

}  // namespace

EventWeights::EventWeights() {
  for (std::size_t i = 0; i < kEventKinds; ++i) weights[i] = kKinds[i].weight;
}

int EventWeights::total() const { return std::accumulate(weights.begin(), weights.end(), 0); }

std::string_view EventName(EventKind kind) { return kKinds[static_cast<std::size_t>(kind)].name; }

// Items take effect as they are read: "tap=10,bogus=1" sets tap to 10 before it returns false. For
// a name given twice the last weight stands.
bool ParseWeights(std::string_view text, EventWeights* weights, std::string* error) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // A trailing comma leaves an empty rest, which ends the loop; an empty item before a comma
    // fails as an unknown name.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const KindInfo* info = nullptr;
    for (const KindInfo& candidate : kKinds) {
      if (candidate.name == name) info = &candidate;
    }
    if (info == nullptr) {
      *error = "unknown event \"" + std::string(name) + "\"";
      return false;
    }
    int weight = -1;
    const std::string_view number =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    // Parsing stops at the first non-digit, so "10x" is caught by comparing end, and a value too
    // large for int by code.
    const auto [end, code] = std::from_chars(number.data(), number.data() + number.size(), weight);
    if (number.empty() || code != std::errc() || end != number.data() + number.size() ||
        weight < 0 || weight > kMaxWeight) {
      *error = "weight of \"" + std::string(name) + "\" is not a number from 0 to 1000000";
      return false;
    }
    (*weights)[info->kind] = weight;
  }
  return true;
}

}  // namespace simulation
