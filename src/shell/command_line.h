#pragma once
// The `panel` program's options.

#include <set>
#include <string>
#include <vector>

#include "platform/screen/screen_scale.h"
#include "platform/window_query.h"

// The title the app asks FindWindowW for when it looks for the navigation program, and the
// navigation window when no option names another.
inline constexpr char kNavigationTitle[] = "Atlan";

struct DeviceOption {
  int number;  // the N of "DSK<N>:"
  std::string path;
};

struct CommandLine {
  bool help = false;
  bool version = false;
  // The screen driver asked for: "auto", "desktop", or a driver's name;
  // empty when neither --screen nor --headless was given.
  std::string screen;
  bool quiet = false;                    // no journal lines on stderr
  std::string screenshot_path;           // written when the program ends
  std::string periodic_screenshot_path;  // written every screenshot_period_s seconds
  int screenshot_period_s = 0;
  std::string storage_card;           // empty: the default folder
  std::vector<DeviceOption> devices;  // real boxes; none means the simulated box
  int simulated_box_number = 2;
  double scale = 1;       // window pixels per screen pixel; 0: fit the display
  bool centred = false;   // the scaled screen in the display's middle
  int exit_after_ms = 0;  // 0: run until asked to stop
  std::set<int> missing_bitmaps;
  std::set<std::string> failing_calls;  // platform operations made to fail (tests)
  std::string typed_keys;       // demo keys pressed one a second after start (scripted runs)
  std::string key_feed_path;    // demo keys pressed as they are read from it (a FIFO)
  bool demo_show = true;        // the simulated unit asks for the panel shortly after start
  std::string packet_log_path;  // the simulated box's command packets, one hex line each
  // The other program that counts as the navigation window.
  WindowQuery navigation_window = WindowQuery::Titled(kNavigationTitle);
};

// Parses argv; on a bad option returns false with a message in *error.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error);
std::string UsageText();
// The storage-card folder used when none is given.
std::string DefaultStorageCard();
