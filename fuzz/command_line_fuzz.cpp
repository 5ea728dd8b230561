// The `panel` program's options: the input is the argument list, arguments separated by
// zero bytes. Whatever it holds, parsing either succeeds with values in their ranges or fails
// with a message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

// Exactly one of the names is set, and it is not empty.
bool NamesOneWindow(const WindowQuery& query) {
  int names = 0;
  for (const std::optional<std::string>* name : {&query.title, &query.class_name, &query.app_id}) {
    if (*name && (*name)->empty()) return false;
    names += name->has_value() ? 1 : 0;
  }
  return names == 1;
}

}  // namespace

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
  bool in_range = scale_in_range && NamesOneWindow(line.navigation_window) &&
                  line.exit_after_ms >= 0 && line.simulated_box_number >= 1 &&
                  line.simulated_box_number <= 5 && !line.storage_card.empty();
  for (const DeviceOption& device : line.devices) {
    in_range = in_range && device.number >= 1 && device.number <= 5 && !device.path.empty();
  }
  if (!in_range) __builtin_trap();
  return 0;
}
