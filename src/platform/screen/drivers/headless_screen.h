#pragma once
// The driver for a computer without a display: the screen exists only in memory, where the
// host API reads it (tests, screenshots asked for). Nothing shows it and no one touches it.

#include <memory>
#include <string>

#include "platform/screen/screen_driver.h"

std::unique_ptr<ScreenDriver> CreateHeadlessScreen(const ScreenDriverOptions& options,
                                                   std::string* error);
