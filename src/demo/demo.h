#pragma once
// The demo of the `panel` program without a real box: the simulated box and factory unit, the
// keyboard that makes the unit send its key codes, and stand-ins for the car computer's other
// programs.

#include <memory>
#include <string>

#include "platform/platform.h"
#include "sim/simulated_box.h"

// The other programs of the unit, so hiding the panel visibly hands the screen over. On a
// desktop they are programs of their own and these stay null.
struct StandIns {
  HWND launcher = nullptr;
  HWND navigation = nullptr;
};

// The simulated box, its unit's clock at the computer's local time of day; its command
// packets are written to `packet_log_path` when not empty.
std::shared_ptr<sim::SimulatedBox> MakeDemoBox(const std::string& packet_log_path);

// The stand-ins as windows of this process.
StandIns CreateStandIns();

// The demo's keys (lower-case letters and digits), for a screen driver that takes them from
// the whole desktop.
std::string DemoKeys();

// A key press of the demo's keyboard (a lower- or upper-case character); true when it was
// one: the box delivers its key code, or the navigation program comes to the front.
bool HandleDemoKey(sim::SimulatedBox* box, const StandIns& stand_ins, int key, bool ctrl);
