#pragma once
// The storage card's home launcher, which the panel starts once its main window exists: a
// shell script a life-cycle test writes to see how far the panel got, or what it started.

#include <filesystem>
#include <fstream>
#include <string>

// Writes `body` (the script after its "#!/bin/sh" line) as the launcher beneath `card`: the
// launcher's path.
inline std::filesystem::path WriteHomeLauncher(const std::filesystem::path& card,
                                               const std::string& body) {
  const std::filesystem::path launcher = card / "App" / "qvUX_Home.exe";
  std::filesystem::create_directories(launcher.parent_path());
  std::ofstream(launcher) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  return launcher;
}
