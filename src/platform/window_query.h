#pragma once
// Which other program's window a lookup asks for: by its title, its X11 class or its Wayland
// app id, each compared exactly (UTF-8). The `--navigation-window` option says which program
// counts as the navigation window in these terms, and every desktop matches its windows with
// Matches(). Plain C++, so the command line (also built against the real platform) can use it.

#include <optional>
#include <string>
#include <string_view>

struct WindowQuery {
  // Unset: any value matches.
  std::optional<std::string> title;
  std::optional<std::string> class_name;  // X11: the class half of WM_CLASS
  std::optional<std::string> app_id;      // Wayland: the toplevel's app id

  static WindowQuery Titled(std::string title) {
    WindowQuery query;
    query.title = std::move(title);
    return query;
  }

  // Whether a window known by these names is the one asked for. A name the window lacks (or
  // whose value could not be read) matches nothing asked for.
  bool Matches(const std::optional<std::string>& window_title,
               const std::optional<std::string>& window_class,
               const std::optional<std::string>& window_app_id) const {
    const auto same = [](const std::optional<std::string>& wanted,
                         const std::optional<std::string>& have) {
      return !wanted || (have && *have == *wanted);
    };
    return same(title, window_title) && same(class_name, window_class) &&
           same(app_id, window_app_id);
  }

  bool operator==(const WindowQuery&) const = default;
};

// The forms of the option: "TITLE", "title=TITLE", "class=CLASS" or "app-id=ID". False, with
// the reason in *error, for an empty name.
inline bool ParseWindowQuery(std::string_view text, WindowQuery* out, std::string* error) {
  struct Form {
    std::string_view prefix;
    std::optional<std::string> WindowQuery::*field;
  };
  constexpr Form kForms[] = {{"title=", &WindowQuery::title},
                             {"class=", &WindowQuery::class_name},
                             {"app-id=", &WindowQuery::app_id}};
  WindowQuery query;
  std::optional<std::string> WindowQuery::*field = &WindowQuery::title;
  for (const Form& form : kForms) {
    if (text.starts_with(form.prefix)) {
      text.remove_prefix(form.prefix.size());
      field = form.field;
      break;
    }
  }
  if (text.empty()) {
    *error = "names no window (TITLE, title=TITLE, class=CLASS or app-id=ID)";
    return false;
  }
  query.*field = std::string(text);
  *out = std::move(query);
  return true;
}
