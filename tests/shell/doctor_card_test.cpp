// `panel doctor` on storage card folders: each problem is found and said with the thing to do,
// and what the panel will make of the settings file and an interrupted save's file is told.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/doctor_run.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

struct CardCase {
  const char* name;
  // Makes the card folder at `card` (which does not exist yet).
  std::function<void(const fs::path& card)> make;
  const char* check;  // the check looked at
  bool ok;
  const char* found;  // in what it found
  const char* todo;   // in the thing to do (problems)
};

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

const CardCase kCardCases[] = {
    {"Missing", [](const fs::path&) {}, "storage card", false, "does not exist", "mkdir -p"},
    {"NotAFolder", [](const fs::path& card) { Write(card, "UA10"); }, "storage card", false,
     "is not a folder", "--storage-card"},
    {"Writable", [](const fs::path& card) { fs::create_directory(card); }, "storage card", true,
     "writable", ""},
    {"NoSettingsYet", [](const fs::path& card) { fs::create_directory(card); }, "settings file",
     true, "no qvSET.DAT yet", ""},
    {"GoodSettings",
     [](const fs::path& card) {
       fs::create_directory(card);
       Write(card / "qvSET.DAT", "UA10");
     },
     "settings file", true, "qvSET.DAT holds \"UA10\"", ""},
    // Edited on a PC, with a line end.
    {"SettingsWithALineEnd",
     [](const fs::path& card) {
       fs::create_directory(card);
       Write(card / "qvSET.DAT", "UA11\n");
     },
     "settings file", false, "holds \"UA11\\n\", not four valid characters",
     "write four valid characters"},
    {"SettingsThatAreAFolder",
     [](const fs::path& card) { fs::create_directories(card / "qvSET.DAT"); }, "settings file",
     false, "not a regular file", "delete it"},
    {"NoInterruptedSave", [](const fs::path& card) { fs::create_directory(card); },
     "interrupted save", true, "none", ""},
    {"LeftoverBesideCompleteSettings",
     [](const fs::path& card) {
       fs::create_directory(card);
       Write(card / "qvSET.DAT", "UA10");
       Write(card / "qvSET.DAT.tmp", "_A00");
     },
     "interrupted save", true, "removes it", ""},
    {"TemporaryFileAlone",
     [](const fs::path& card) {
       fs::create_directory(card);
       Write(card / "qvSET.DAT.tmp", "_A00");
     },
     "interrupted save", true, "takes it for the settings", ""},
    {"TemporaryFileBesideLongerSettings",
     [](const fs::path& card) {
       fs::create_directory(card);
       Write(card / "qvSET.DAT", "UA11\n");
       Write(card / "qvSET.DAT.tmp", "_A00");
     },
     "interrupted save", true, "leaves it as it is", ""},
};

class DoctorCardTest : public ::testing::TestWithParam<CardCase> {};

TEST_P(DoctorCardTest, FindsWhatTheCardHolds) {
  const TempDirectory folder;
  const fs::path card = fs::path(folder.path()) / "card";
  GetParam().make(card);
  // No box at the device given: the disk checks have a problem of their own, and the card's
  // are looked at by name.
  DoctorRun run({"--dsk", "1=" + folder.path() + "/no-box", "--storage-card", card.string()}, {});
  ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(30))) << run.output();
  EXPECT_EQ(run.exit_code(), 1) << run.output();
  const nlohmann::json check = run.Check(GetParam().check);
  ASSERT_FALSE(check.is_null()) << run.output();
  EXPECT_EQ(check.value("ok", !GetParam().ok), GetParam().ok) << run.output();
  EXPECT_NE(check.value("found", "").find(GetParam().found), std::string::npos) << run.output();
  EXPECT_NE(check.value("todo", "").find(GetParam().todo), std::string::npos) << run.output();
  EXPECT_EQ(check.value("todo", "").empty(), GetParam().ok) << run.output();
}

INSTANTIATE_TEST_SUITE_P(, DoctorCardTest, ::testing::ValuesIn(kCardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A card mounted read-only (as a card with errors is), which even root may not write.
TEST(DoctorReadOnlyCardTest, IsAProblem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const TempDirectory folder;
  const fs::path card = fs::path(folder.path()) / "card";
  fs::create_directory(card);
  ASSERT_EQ(mount("tmpfs", card.c_str(), "tmpfs", MS_RDONLY, nullptr), 0) << std::strerror(errno);
  DoctorRun run({"--storage-card", card.string()}, {});
  const bool ended = run.WaitForEnd(std::chrono::seconds(30));
  umount(card.c_str());
  ASSERT_TRUE(ended) << run.output();
  const nlohmann::json check = run.Check("storage card");
  ASSERT_FALSE(check.is_null()) << run.output();
  EXPECT_FALSE(check.value("ok", true)) << run.output();
  EXPECT_NE(check.value("found", "").find("tmpfs"), std::string::npos) << run.output();
  EXPECT_NE(check.value("found", "").find("which you may not write"), std::string::npos)
      << run.output();
}

}  // namespace
