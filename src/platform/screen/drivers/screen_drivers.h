#pragma once
// The screen drivers the program can run, in the order `auto` tries them: the first that
// can run here wins, as SDL chooses among its video drivers.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen/screen_driver.h"

struct ScreenDriverBootstrap {
  const char* name;  // as the program's --screen option names it
  // Whether `auto` takes this driver here (what the environment names); null: never.
  bool (*chosen_by_auto)();
  // The driver, or null with the reason in *error.
  std::unique_ptr<ScreenDriver> (*create)(const ScreenDriverOptions& options, std::string* error);
};

// Every driver, in the order `auto` considers them; the last, headless, can always run.
std::span<const ScreenDriverBootstrap> ScreenDrivers();
// The driver so named; null when there is none.
const ScreenDriverBootstrap* FindScreenDriver(std::string_view name);
