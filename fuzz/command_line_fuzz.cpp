// The `panel` program's options: the input is the argument list, arguments separated by
// zero bytes. Whatever it holds, parsing either succeeds with values in their ranges or fails
// with a message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"panel"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) arguments.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  CommandLine line;
  std::string error;
  if (!ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  const bool scale_in_range =
      line.scale == 0 || (line.scale >= kSmallestScale && line.scale <= kLargestScale);
  // The navigation window is named by exactly one non-empty name.
  int navigation_names = 0;
  bool navigation_named = true;
  const WindowQuery& navigation = line.navigation_window;
  for (const std::optional<std::string>* name :
       {&navigation.title, &navigation.class_name, &navigation.app_id}) {
    if (!*name) continue;
    ++navigation_names;
    navigation_named = navigation_named && !(*name)->empty();
  }
  navigation_named = navigation_named && navigation_names == 1;
  bool in_range = scale_in_range && navigation_named && line.exit_after_ms >= 0 &&
                  line.simulated_box_number >= 1 && line.simulated_box_number <= 5 &&
                  !line.storage_card.empty();
  for (const DeviceOption& device : line.devices) {
    in_range = in_range && device.number >= 1 && device.number <= 5 && !device.path.empty();
  }
  if (!in_range) __builtin_trap();
  return 0;
}
