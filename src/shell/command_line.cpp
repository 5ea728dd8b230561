/*
 * Turns the panel program's arguments into a CommandLine and supplies the help text and the
 * default storage folder. ParseCommandLine walks the arguments once, takes the values that follow
 * an option, and checks numbers and device pairs with the small parsers above it. The first bad
 * argument stops the walk with a message. The caller's CommandLine is written only after the whole
 * walk has succeeded.
 */
#include "shell/command_line.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace {

// Accepts text only when all of it is one decimal number from low to high, both included, and
// leaves *out alone otherwise.
bool ParseInt(std::string_view text, int low, int high, int* out) {
  int value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so "5x" parses as 5 with end before
  // the x and is refused here. Empty text, a leading space or plus sign, and a number too large
  // for int fail as well.
  if (result != std::errc() || end != text.data() + text.size()) return false;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// A decimal factor ("1.28") from `low` to `high`; the locale never changes the point.
bool ParseFactor(std::string_view text, double low, double high, double* out) {
  double value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result != std::errc() || end != text.data() + text.size()) return false;
  // Written as a negated range test because from_chars also reads "nan", and a NaN fails both
  // comparisons; value < low || value > high would let it through.
  if (!(value >= low && value <= high)) return false;
  *out = value;
  return true;
}

// Splits N=PATH at the first equals sign, so the path may contain more of them: "2=/dev/a=b" gives
// number 2 and path "/dev/a=b".
bool ParseDevice(std::string_view text, DeviceOption* out) {
  const std::size_t equals = text.find('=');
  // An equals sign in last place means an empty path: "2=" has it at index 1, and 1 + 1 reaches
  // the size of 2. An empty number, as in "=/dev/a", is left for ParseInt to refuse.
  if (equals == std::string_view::npos || equals + 1 >= text.size()) return false;
  if (!ParseInt(text.substr(0, equals), 1, 5, &out->number)) return false;
  out->path = std::string(text.substr(equals + 1));
  return true;
}

}  // namespace

// A variable that is set but empty counts as unset. With neither variable the folder is relative
// to the working directory. main() compares its storage card with this result and creates the
// folder only when they are equal.
std::string DefaultStorageCard() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data != '\0') {
    return std::string(data) + "/panel/storage-card";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/share/panel/storage-card";
  }
  return "storage-card";
}

// Kept by hand beside ParseCommandLine: a new option needs a branch there and a line here. The
// ranges are plain text, here and in the error messages, so a changed limit has to be changed in
// each place.
std::string UsageText() {
  return "Usage: panel [options]\n"
         "       panel doctor [--json] [options]   why the box is not found (see panel doctor "
         "--help)\n"
         "A touch control panel for the car's factory audio unit.\n"
         "\n"
         "Options:\n"
         "  --help                 show this text and exit\n"
         "  --version              print the program's version and exit\n"
         "  --screen DRIVER        how the screen is shown: auto (the default: a display if one\n"
         "                         can be opened, else headless), headless (memory only),\n"
         "                         x11, kmsdrm, wayland, sdl (SDL's own choice), desktop (as\n"
         "                         auto, but never headless). A driver asked for that cannot\n"
         "                         run ends the program with exit code 1. Without the\n"
         "                         option: $PANEL_SCREEN, else auto\n"
         "  --headless             the same as --screen headless\n"
         "  --quiet                no journal: without it, each change an operator needs to\n"
         "                         know (box found or lost, settings not loaded or saved)\n"
         "                         is one line on stderr\n"
         "  --screenshot FILE      write the screen as PNG when the program ends\n"
         "  --screenshot-every SECONDS FILE\n"
         "                         write the screen as PNG every SECONDS seconds (a demo\n"
         "                         without a display); no other run writes one\n"
         "  --storage-card DIR     the folder that stands for the storage card\n"
         "                         (default: $XDG_DATA_HOME/panel/storage-card)\n"
         "  --dsk N=PATH           a real interface box: block device PATH as \"DSK<N>:\"\n"
         "                         (N 1 to 5; repeatable). Without it a simulated box and\n"
         "                         factory unit stand in on \"DSK2:\".\n"
         "  --sim-dsk N            put the simulated box on \"DSK<N>:\" instead (1 to 5)\n"
         "  --scale FACTOR         window pixels per screen pixel, 0.5 to 4 (1.28, say), or fit:\n"
         "                         the largest factor at which the panel fits the display\n"
         "                         (default 1)\n"
         "  --place top-left|centre  where a scaled panel smaller than the display sits\n"
         "                         (default top-left)\n"
         "  --exit-after MS        end the program after MS milliseconds\n"
         "  --missing-bitmap N     start as if skin bitmap N were absent (repeatable)\n"
         "  --fail-call NAME       make every call of platform operation NAME fail, to try\n"
         "                         start-up failures: RegisterClassW, CreateWindowExW,\n"
         "                         CreateThread, CreateDIBSection (repeatable)\n"
         "  --type KEYS            press these demo keys one a second, from 3 s after start\n"
         "  --keys-from FILE       press the demo keys read from FILE (a FIFO) as they come\n"
         "  --no-demo-show         the simulated unit does not ask for the panel at start\n"
         "  --packet-log FILE      write the simulated box's command packets to FILE\n"
         "  --navigation-window TITLE | class=CLASS | app-id=ID\n"
         "                         the other program that counts as the navigation window:\n"
         "                         by its exact title, its X11 class (WM_CLASS) or its\n"
         "                         Wayland app id (default: the title \"Atlan\"; title=TITLE\n"
         "                         for a title that starts with class= or app-id=)\n"
         "\n"
         "Demo keys (simulated box only): the factory side's key codes\n"
         "  S 0x53 show panel     H 0x82 show/hide     X 0x3A hide       M 0x83 strip/full\n"
         "  B 0x81 standby clock  N 0x56 nav key       1 0x51 vol down   2 0x52 vol up\n"
         "  3 0x34 nav zoom out   4 0x35 nav zoom in   7 0x37 voice      G  navigation to front\n"
         "Ctrl+A and Ctrl+Q are swallowed. Close the window or press Ctrl+C to quit.\n";
}

// Options are handled in order, so a repeated single-valued option keeps its last value, while
// devices, missing bitmaps and failing calls collect. On failure *out stays as it was and *error
// holds the reason.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Takes the next argument as the current option's value and moves i past it, so the loop does
    // not read it as an option. It is taken whatever it looks like: "--screen --quiet" asks for a
    // driver named "--quiet".
    auto value = [&](std::string_view* text) {
      if (i + 1 >= argc) {
        *error = std::string(option) + " needs a value";
        return false;
      }
      *text = argv[++i];
      return true;
    };
    std::string_view text;
    if (option == "--help" || option == "-h") {
      // The walk goes on after this, so a bad option later on the line still fails instead of
      // showing the help.
      line.help = true;
    } else if (option == "--version") {
      line.version = true;
    } else if (option == "--headless") {
      // Shares its field with --screen, so whichever of the two comes last decides.
      line.screen = "headless";
    } else if (option == "--screen") {
      if (!value(&text)) return false;
      // Any name passes here; OpenScreen in main() looks it up and reports an unknown one.
      line.screen = std::string(text);
    } else if (option == "--screenshot-every") {
      if (!value(&text)) return false;
      // The only option with two values: the period, from 1 to 86400 seconds (one day), is taken
      // first and the file by a second call of value.
      if (!ParseInt(text, 1, 24 * 3600, &line.screenshot_period_s)) {
        *error = "--screenshot-every wants SECONDS (1 or more) and a FILE";
        return false;
      }
      if (!value(&text)) return false;
      line.periodic_screenshot_path = std::string(text);
    } else if (option == "--fail-call") {
      if (!value(&text)) return false;
      if (text != "RegisterClassW" && text != "CreateWindowExW" && text != "CreateThread" &&
          text != "CreateDIBSection") {
        *error =
            "--fail-call wants RegisterClassW, CreateWindowExW, CreateThread or "
            "CreateDIBSection, got \"" +
            std::string(text) + "\"";
        return false;
      }
      line.failing_calls.insert(std::string(text));
    } else if (option == "--quiet") {
      line.quiet = true;
    } else if (option == "--screenshot") {
      if (!value(&text)) return false;
      line.screenshot_path = std::string(text);
    } else if (option == "--storage-card") {
      if (!value(&text)) return false;
      line.storage_card = std::string(text);
    } else if (option == "--dsk") {
      if (!value(&text)) return false;
      DeviceOption device;
      if (!ParseDevice(text, &device)) {
        *error = "--dsk wants N=PATH with N from 1 to 5, got \"" + std::string(text) + "\"";
        return false;
      }
      line.devices.push_back(device);
    } else if (option == "--sim-dsk") {
      if (!value(&text)) return false;
      // Parsed even beside --dsk, but main() uses the number only when no real device was given.
      if (!ParseInt(text, 1, 5, &line.simulated_box_number)) {
        *error = "--sim-dsk wants a number from 1 to 5";
        return false;
      }
    } else if (option == "--scale") {
      if (!value(&text)) return false;
      if (text == "fit") {
        // 0 is the mark for fitting the display, not a factor.
        line.scale = 0;
      } else if (!ParseFactor(text, kSmallestScale, kLargestScale, &line.scale)) {
        *error = "--scale wants fit or a factor from 0.5 to 4, got \"" + std::string(text) + "\"";
        return false;
      }
    } else if (option == "--place") {
      if (!value(&text)) return false;
      if (text != "top-left" && text != "centre") {
        *error = "--place wants top-left or centre, got \"" + std::string(text) + "\"";
        return false;
      }
      // The text is one of the two accepted words by now, so anything but centre means top-left.
      line.centred = text == "centre";
    } else if (option == "--exit-after") {
      if (!value(&text)) return false;
      // At most one day, 86,400,000 ms, which still fits an int. 0 is refused because that value
      // means no timed end.
      if (!ParseInt(text, 1, 24 * 3600 * 1000, &line.exit_after_ms)) {
        *error = "--exit-after wants milliseconds (1 or more)";
        return false;
      }
    } else if (option == "--missing-bitmap") {
      if (!value(&text)) return false;
      int number = 0;
      if (!ParseInt(text, 1, 65535, &number)) {
        *error = "--missing-bitmap wants a resource number";
        return false;
      }
      line.missing_bitmaps.insert(number);
    } else if (option == "--type") {
      if (!value(&text)) return false;
      line.typed_keys = std::string(text);
    } else if (option == "--keys-from") {
      if (!value(&text)) return false;
      line.key_feed_path = std::string(text);
    } else if (option == "--no-demo-show") {
      line.demo_show = false;
    } else if (option == "--packet-log") {
      if (!value(&text)) return false;
      line.packet_log_path = std::string(text);
    } else if (option == "--navigation-window") {
      if (!value(&text)) return false;
      std::string why;
      // The reason in why is set straight after the option's name, so it has to read as the rest
      // of that sentence.
      if (!ParseWindowQuery(text, &line.navigation_window, &why)) {
        *error = "--navigation-window " + why + ", got \"" + std::string(text) + "\"";
        return false;
      }
    } else {
      *error = "unknown option \"" + std::string(option) + "\" (see --help)";
      return false;
    }
  }
  // Done after the loop so that a folder given anywhere on the line wins. An empty --storage-card
  // value also ends up with the default.
  if (line.storage_card.empty()) line.storage_card = DefaultStorageCard();
  *out = std::move(line);
  return true;
}
