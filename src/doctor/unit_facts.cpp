/*
 * Asks one systemd manager over D-Bus about a unit and gathers the answers in a UnitFacts.
 * FactsOfUnit opens a bus, asks for the unit file's state, then has the manager load the unit to
 * learn its object path, from which the helpers read the properties. Each step needs the one
 * before it, and a failed step ends the questions with what was gathered so far. Only a bus that
 * does not open, or an unexpected error from the first call, fills `unreachable`.
 */
#include "doctor/unit_facts.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char kSystemd[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManager[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnit[] = "org.freedesktop.systemd1.Unit";
constexpr char kService[] = "org.freedesktop.systemd1.Service";
// A busy or stuck manager must not hold the doctor up (sd-bus waits 25 s by default).
constexpr std::uint64_t kCallLimitUs = 2'000'000;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A D-Bus error, freed when it goes.
struct BusError {
  // Starts as the null error so that the destructor may free it even when no call failed.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
  // `code` is the negative errno an sd-bus call returned; it is negated for strerror when the
  // error carries no message.
  std::string Text(int code) const {
    return error.message != nullptr ? error.message : std::strerror(-code);
  }
};

// Empty when the property could not be read, which the caller cannot tell from an empty value.
// sd-bus allocates the string, so it is copied and then freed.
std::string StringProperty(sd_bus* bus, const char* path, const char* interface, const char* name) {
  BusError error;
  char* value = nullptr;
  if (sd_bus_get_property_string(bus, kSystemd, path, interface, name, &error.error, &value) < 0) {
    return {};
  }
  std::string text = value;
  std::free(value);
  return text;
}

std::vector<std::string> StringsProperty(sd_bus* bus, const char* path, const char* name) {
  BusError error;
  char** values = nullptr;
  std::vector<std::string> texts;
  if (sd_bus_get_property_strv(bus, kSystemd, path, kService, name, &error.error, &values) < 0) {
    return texts;
  }
  // An empty list may come back as a null array, hence the first test. The strings and the array
  // are separate allocations, each freed here.
  for (char** value = values; value != nullptr && *value != nullptr; ++value) {
    texts.emplace_back(*value);
    std::free(*value);
  }
  std::free(values);
  return texts;
}

// The arguments of the first ExecStart command (a(sasbttttuii): path, argv, and how it ran).
std::vector<std::string> ExecStartOf(sd_bus* bus, const char* path) {
  BusError error;
  sd_bus_message* made = nullptr;
  std::vector<std::string> argv;
  if (sd_bus_get_property(bus, kSystemd, path, kService, "ExecStart", &error.error, &made,
                          "a(sasbttttuii)") < 0) {
    return argv;
  }
  // Owns the reply from here on, so the early returns below release it.
  const Message reply(made);
  // Entering a container gives 0 when there is nothing to enter, so `<= 0` also covers a unit
  // without any ExecStart. The path is skipped because argv carries the program as its own first
  // element.
  if (sd_bus_message_enter_container(made, 'a', "(sasbttttuii)") <= 0 ||
      sd_bus_message_enter_container(made, 'r', "sasbttttuii") <= 0 ||
      sd_bus_message_skip(made, "s") < 0) {
    return argv;
  }
  char** values = nullptr;
  if (sd_bus_message_read_strv(made, &values) < 0) return argv;
  for (char** value = values; value != nullptr && *value != nullptr; ++value) {
    argv.emplace_back(*value);
    std::free(*value);
  }
  std::free(values);
  return argv;
}

}  // namespace

UnitFacts FactsOfUnit(UnitManager manager, const char* unit) {
  UnitFacts facts;
  sd_bus* opened = nullptr;
  const int opening =
      manager == UnitManager::kSystem ? sd_bus_open_system(&opened) : sd_bus_open_user(&opened);
  if (opening < 0) {
    facts.unreachable =
        std::string(manager == UnitManager::kSystem ? "no system bus" : "no user bus") + " (" +
        std::strerror(-opening) + ")";
    return facts;
  }
  const Bus bus(opened);
  // The limit holds for each call, not for the whole look: the six calls below could take about 12
  // s together.
  sd_bus_set_method_call_timeout(opened, kCallLimitUs);

  BusError error;
  sd_bus_message* made = nullptr;
  int asked = sd_bus_call_method(opened, kSystemd, kManagerPath, kManager, "GetUnitFileState",
                                 &error.error, &made, "s", unit);
  if (asked < 0) {
    // No such unit file is an answer; anything else means systemd did not answer.
    if (!sd_bus_error_has_names(&error.error, SD_BUS_ERROR_FILE_NOT_FOUND,
                                "org.freedesktop.systemd1.NoSuchUnit")) {
      facts.unreachable = "systemd does not answer on the bus (" + error.Text(asked) + ")";
    }
    return facts;
  }
  Message reply(made);
  // `state` points into the reply, so it is copied into file_state before the reply is replaced
  // below.
  const char* state = nullptr;
  if (sd_bus_message_read(made, "s", &state) < 0) return facts;
  facts.file_state = state;

  BusError load_error;
  made = nullptr;
  // LoadUnit also gives a path for a unit that is not in the manager's memory, such as a stopped
  // one. A failure from here on keeps file_state and leaves the later fields empty.
  asked = sd_bus_call_method(opened, kSystemd, kManagerPath, kManager, "LoadUnit",
                             &load_error.error, &made, "s", unit);
  if (asked < 0) return facts;
  reply.reset(made);
  // Points into `reply`, which must therefore live until the last property is read.
  const char* path = nullptr;
  if (sd_bus_message_read(made, "o", &path) < 0) return facts;
  facts.active_state = StringProperty(opened, path, kUnit, "ActiveState");
  facts.sub_state = StringProperty(opened, path, kUnit, "SubState");
  facts.exec_start = ExecStartOf(opened, path);
  facts.environment = StringsProperty(opened, path, "Environment");
  return facts;
}
