// Where copies meet: the service's directory, the session's, or one of the program's own,
// used only when it is a directory of this user that no one else may write to.

#include "platform/system/runtime_directory.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "support/temp_directory.h"

namespace {

// The ASSERT macros return from this helper only, so the calling test goes on after a failure
// here. With mkdir alone, a umask of 022 would turn 0777 into 0755, a mode the test expects to be
// accepted.
void MakeDirectory(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);  // exactly, whatever the umask
}

TEST(RuntimeDirectoryTest, IsUsedOnlyWhenItIsThisUsersAndNoOneElseMayWriteToIt) {
  // Null where the system has no such user. The table below is built before any case is skipped,
  // so it checks for null before reading the uid.
  const passwd* nobody = getpwnam("nobody");
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;  // at `path`, inside a temp directory
    bool create_when_missing;
    std::string error;  // a part of the refusal; empty: usable
    bool needs_another_user = false;
  };
  // The modes that are refused come with create_when_missing set, so leave to create a missing
  // directory does not excuse an existing one that others can write to.
  const Case cases[] = {
      {"missing, the program's own", [](const std::string&) {}, true, ""},
      {"missing, given", [](const std::string&) {}, false, "No such file or directory"},
      {"mode 0700", [](const std::string& p) { MakeDirectory(p, 0700); }, true, ""},
      {"mode 0755 (readable, not writable)", [](const std::string& p) { MakeDirectory(p, 0755); },
       false, ""},
      {"mode 0770", [](const std::string& p) { MakeDirectory(p, 0770); }, true,
       "others may write to it (mode 0770)"},
      {"mode 0777", [](const std::string& p) { MakeDirectory(p, 0777); }, true,
       "others may write to it (mode 0777)"},
      {"mode 1777 (sticky, like /tmp)", [](const std::string& p) { MakeDirectory(p, 01777); }, true,
       "others may write to it (mode 1777)"},
      {"a symbolic link to a good directory",
       [](const std::string& p) {
         // The target alone would pass with mode 0700, so a refusal can only come from the link
         // itself.
         MakeDirectory(p + "-target", 0700);
         ASSERT_EQ(symlink((p + "-target").c_str(), p.c_str()), 0);
       },
       true, "it is a symbolic link"},
      {"a file", [](const std::string& p) { std::ofstream(p) << "x"; }, true,
       "it is not a directory"},
      {"another user's",
       [nobody](const std::string& p) {
         MakeDirectory(p, 0700);
         ASSERT_EQ(chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       true, nobody != nullptr ? "it belongs to uid " + std::to_string(nobody->pw_uid) : "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a directory away with chown takes root. Elsewhere this one case is passed over and
    // the others still run.
    if (c.needs_another_user && (geteuid() != 0 || nobody == nullptr)) continue;
    const TempDirectory temp;
    const std::string path = temp.path() + "/panel-" + std::to_string(geteuid());
    c.make(path);
    const std::string error = PrepareRuntimeDirectory({path, c.create_when_missing}, geteuid());
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      struct stat status {};
      // lstat does not follow links, so a link left at the path would not pass for a directory.
      // The mask 022 holds the write bits of group and others: 0755 passes, 0770 would not.
      ASSERT_EQ(lstat(path.c_str(), &status), 0);
      EXPECT_TRUE(S_ISDIR(status.st_mode));
      EXPECT_EQ(status.st_mode & 022, 0u);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// Sets or removes environment variables for the life of the object.
class ScopedVariable {
 public:
  // No value removes the variable, while an empty string sets it to empty; the tests tell the two
  // apart. The old value is copied before the change, because setenv may invalidate what getenv
  // returned.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as the string literals used
  // here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(RuntimeDirectoryTest, TakesTheServicesThenTheSessionsThenItsOwnInTheUsersStateDirectory) {
  const TempDirectory temp;
  struct Case {
    std::optional<std::string> service;
    std::optional<std::string> session;
    std::optional<std::string> state;
    std::optional<std::string> home;
    std::string path;
    bool create_when_missing;
  };
  const std::string home = temp.path() + "/home";
  // Empty variables count as unset, and of a list parted by colons the first entry is taken. A
  // directory from the service or session must exist already, so only the program's own may be
  // created. With no HOME either, the path stays empty.
  const Case cases[] = {
      {"/run/panel", "/run/user/7", std::nullopt, home, "/run/panel", false},
      {"/run/panel:/run/panel-other", std::nullopt, std::nullopt, home, "/run/panel", false},
      {std::nullopt, "/run/user/7", std::nullopt, home, "/run/user/7", false},
      {"", "/run/user/7", std::nullopt, home, "/run/user/7", false},
      // Never the shared temp directory, where another user could make the folder first.
      {std::nullopt, std::nullopt, std::nullopt, home, home + "/.local/state/panel", true},
      {"", "", "", home, home + "/.local/state/panel", true},
      {std::nullopt, std::nullopt, temp.path() + "/state", home, temp.path() + "/state/panel",
       true},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", false},
  };
  // Points into the test's own folder, so a choice that fell back on the temp directory would
  // differ from every expected path.
  const ScopedVariable tmpdir("TMPDIR", temp.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // All four variables are set or removed for each case and restored at the end of the pass, so
    // neither the machine's environment nor the previous case shows through.
    const ScopedVariable service("RUNTIME_DIRECTORY", c.service);
    const ScopedVariable session("XDG_RUNTIME_DIR", c.session);
    const ScopedVariable state("XDG_STATE_HOME", c.state);
    const ScopedVariable home_variable("HOME", c.home);
    const RuntimeDirectory chosen = ChooseRuntimeDirectory(7);  // a uid with no /run/user/7
    EXPECT_EQ(chosen.path, c.path);
    EXPECT_EQ(chosen.create_when_missing, c.create_when_missing);
  }
}

TEST(RuntimeDirectoryTest, ItsOwnIsMadeWithItsParentsAndNoneKnownIsSaid) {
  const TempDirectory temp;
  // Nothing below the temp directory exists yet, so home, .local, state and panel all have to be
  // made.
  const std::string path = temp.path() + "/home/.local/state/panel";
  EXPECT_EQ(PrepareRuntimeDirectory({path, true}, geteuid()), "");
  struct stat status {};
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  // The mask 07777 takes in the set-id and sticky bits as well, so the mode must be exactly 0700.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // An empty path with no leave to create is what ChooseRuntimeDirectory gives when no variable
  // helps.
  EXPECT_NE(PrepareRuntimeDirectory({"", false}, geteuid()).find("no directory of this user's"),
            std::string::npos);
}

}  // namespace
