#pragma once
// Screens checked against reference PNGs in tests/data with a small per-channel tolerance.
// A missing reference is written on the first run; a mismatch writes <name>_actual.png
// beside the reference.

#include <gtest/gtest.h>

#include <string>

// Compares the whole 800 x 480 screen with tests/data/<name>.png.
::testing::AssertionResult ScreenMatchesReference(const std::string& name, int tolerance = 8);
