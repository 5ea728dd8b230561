/*
 * Tells whether the navigation program's window is open, looking where the chosen driver would.
 * For Wayland it uses the answer already fetched; for X11 it connects and searches now. Each
 * outcome is Fine, so this check alone does not make the doctor fail.
 */
#include "doctor/navigation_checks.h"

#include "platform/x11_desktop/x11_desktop.h"

namespace {

constexpr char kName[] = "navigation program";

// "a window titled "Atlan"", as the query asks for it.
std::string Described(const WindowQuery& query) {
  // Parts that are set are joined: title "Atlan" and class "nav" give: a window titled "Atlan" and
  // of class "nav".
  std::string text;
  const auto add = [&](const std::optional<std::string>& value, const char* what) {
    if (value)
      text += (text.empty() ? "a window " : " and ") + std::string(what) + " \"" + *value + "\"";
  };
  add(query.title, "titled");
  add(query.class_name, "of class");
  add(query.app_id, "with app id");
  return text;
}

// Not a problem: the panel runs without it, and looks for it again on every status tick.
DoctorCheck Absent(const WindowQuery& query, const std::string& where) {
  // substr(2) cuts the leading "a ", giving "no window titled ...". The query must name at least
  // one thing, as substr throws on an empty text.
  return Fine(kName, "no " + Described(query).substr(2) + " is open " + where +
                         " now; the panel works without it and finds it once it opens (a "
                         "navigation program under another name: give --navigation-window its "
                         "title, class=CLASS or app-id=ID)");
}

}  // namespace

DoctorCheck CheckNavigation(const WindowQuery& query, const std::string& driver,
                            const WaylandDisplayLook& wayland) {
  if (driver == "wayland") {
    // Tested first: without the toplevel list, "not open" could not be told from "not visible".
    if (!wayland.foreign_toplevels) {
      return Fine(kName,
                  "not known: the Wayland compositor does not show the panel other "
                  "programs' windows");
    }
    if (wayland.navigation_open) {
      return Fine(kName, Described(query) + " is open among the compositor's toplevels");
    }
    return Absent(query, "among the compositor's toplevels");
  }
  if (driver == "x11") {
    std::string error;
    const std::shared_ptr<X11Desktop> desktop =
        X11Desktop::Connect(nullptr, &error, query.class_name.has_value());
    // No problem here: CheckScreen reports the X server itself when DISPLAY is set.
    if (desktop == nullptr) return Fine(kName, "not known: " + error);
    if (desktop->FindOtherWindow(query) != 0) {
      return Fine(kName, Described(query) + " is open among the window manager's clients");
    }
    return Absent(query, "among the window manager's clients");
  }
  if (driver.empty()) return Fine(kName, "not looked for: the panel would not start");
  return Fine(kName, "not looked for: with the \"" + driver +
                         "\" screen the panel sees no other program's window");
}
