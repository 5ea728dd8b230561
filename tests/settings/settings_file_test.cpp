#include "settings/settings_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/settings.h"
#include "platform/host.h"
#include "storage_calls.h"
#include "support/journal_capture.h"

namespace {

namespace fs = std::filesystem;

struct Values {
  int usb, aux, strip, solid;
};

void Set(Settings& settings, Values v) {
  settings.usb_mode = v.usb;
  settings.aux_mode = v.aux;
  settings.strip_colour = v.strip;
  settings.solid_pixels = v.solid;
}

void SetSaved(Settings& settings, Values v) {
  settings.saved_usb_mode = v.usb;
  settings.saved_aux_mode = v.aux;
  settings.saved_strip_colour = v.strip;
  settings.saved_solid_pixels = v.solid;
}

void ExpectValues(const Settings& settings, Values v) {
  EXPECT_EQ(settings.usb_mode, v.usb);
  EXPECT_EQ(settings.aux_mode, v.aux);
  EXPECT_EQ(settings.strip_colour, v.strip);
  EXPECT_EQ(settings.solid_pixels, v.solid);
}

void ExpectSaved(const Settings& settings, Values v) {
  EXPECT_EQ(settings.saved_usb_mode, v.usb);
  EXPECT_EQ(settings.saved_aux_mode, v.aux);
  EXPECT_EQ(settings.saved_strip_colour, v.strip);
  EXPECT_EQ(settings.saved_solid_pixels, v.solid);
}

// A platform whose storage card is a fresh folder, removed afterwards.
class SettingsFileTest : public ::testing::Test {
 protected:
  SettingsFileTest() : base_(MakeBase()), card_(base_ / "card") {
    fs::create_directory(card_);
    StartPlatform();
  }
  // A fresh platform, as at a new start of the program, with a fresh journal.
  void StartPlatform() {
    platform_.reset();
    journal_.emplace();
    host::Options options;
    options.virtual_clock = true;
    options.instance_namespace = "test-" + std::to_string(getpid());
    options.storage_card_root = card_.string();
    options.journal = journal_->file();
    platform_.emplace(options);
  }
  ~SettingsFileTest() override {
    platform_.reset();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  static fs::path MakeBase() {
    std::string pattern = (fs::temp_directory_path() / "settings-test-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return pattern;
  }

  void WriteSettingsFile(const std::string& content) {
    std::ofstream(card_ / "qvSET.DAT", std::ios::binary) << content;
  }
  void WriteTemporaryFile(const std::string& content) {
    std::ofstream(card_ / "qvSET.DAT.tmp", std::ios::binary) << content;
  }

  // The file's bytes, or nothing when it does not exist.
  std::optional<std::string> ReadSettingsFile() const {
    std::ifstream in(card_ / "qvSET.DAT", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path base_;
  fs::path card_;
  std::optional<JournalCapture> journal_;  // outlives the platform that writes to it
  std::optional<host::Platform> platform_;
  Settings settings_;
};

TEST_F(SettingsFileTest, SaveWritesExactlyFourCharactersAndLoadsThemBack) {
  const struct {
    Values values;
    const char* content;
  } cases[] = {
      {{1, 0, 0, 1}, "U_01"},
      {{1, 1, 1, 1}, "UA11"},
      {{0, 0, 0, 0}, "__00"},
      {{0, 1, 1, 0}, "_A10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Settings settings;
    Set(settings, c.values);
    SetSaved(settings,
             {1 - c.values.usb, 1 - c.values.aux, 1 - c.values.strip, 1 - c.values.solid});
    SaveSettings(settings);
    EXPECT_EQ(ReadSettingsFile(), c.content);
    ExpectSaved(settings, c.values);

    Settings loaded;
    LoadSettings(loaded);
    ExpectValues(loaded, c.values);
    ExpectSaved(loaded, c.values);
  }
}

TEST_F(SettingsFileTest, LoadLooksAtTheFirstFourCharactersOnly) {
  const struct {
    std::string content;
    Values values;
  } cases[] = {
      {"UA11", {1, 1, 1, 1}},
      {"ua11", {0, 0, 1, 1}},  // letters compare exactly
      {"_A", {0, 1, 0, 0}},    // missing positions count as 0
      {"U", {1, 0, 0, 0}},
      {"", {0, 0, 0, 0}},  // an empty file still sets the saved copies
      {"U_01UA11xy", {1, 0, 0, 1}},
      {"x2?1", {0, 0, 0, 1}},  // anything but the exact "1" character means 0
      {std::string("U\0"
                   "11",
                   4),
       {1, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("content \"" + c.content + "\"");
    WriteSettingsFile(c.content);
    Settings settings;
    Set(settings, {1, 1, 1, 1});
    SetSaved(settings, {1, 0, 1, 0});
    LoadSettings(settings);
    ExpectValues(settings, c.values);
    ExpectSaved(settings, c.values);
  }
}

TEST_F(SettingsFileTest, LoadWithoutAFileKeepsEverything) {
  Set(settings_, {1, 0, 1, 0});
  SetSaved(settings_, {0, 1, 0, 1});
  LoadSettings(settings_);
  ExpectValues(settings_, {1, 0, 1, 0});
  ExpectSaved(settings_, {0, 1, 0, 1});
  EXPECT_EQ(ReadSettingsFile(), std::nullopt);
}

TEST_F(SettingsFileTest, OddFileIsLeftAloneUntilAChangeRewritesItAsFourCharacters) {
  WriteSettingsFile("UA11UA11 and more\n");
  LoadSettings(settings_);
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "UA11UA11 and more\n");

  settings_.aux_mode = 0;
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "U_11");
}

TEST_F(SettingsFileTest, ChangeCheckWritesTheValuesOfItsTickOnlyWhenTheyDiffer) {
  WriteSettingsFile("__00");
  LoadSettings(settings_);

  // One toggle between two ticks is written.
  settings_.aux_mode = 1;
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "_A00");
  ExpectSaved(settings_, {0, 1, 0, 0});

  // A value toggled twice between two ticks is not written: a write would replace this marker.
  WriteSettingsFile("mark");
  settings_.aux_mode = 0;
  settings_.aux_mode = 1;
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "mark");

  // Several changes between two ticks are written once, with the values of the tick.
  settings_.usb_mode = 1;
  settings_.solid_pixels = 1;
  settings_.aux_mode = 0;
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "U_01");
  ExpectSaved(settings_, {1, 0, 0, 1});
}

TEST_F(SettingsFileTest, MissingCardReportsNothingAndIsRetriedUntilItAppears) {
  fs::remove_all(card_);
  settings_.usb_mode = 1;

  CheckSettingsChanged(settings_);
  ExpectSaved(settings_, {0, 0, 0, 0});
  CheckSettingsChanged(settings_);
  ExpectSaved(settings_, {0, 0, 0, 0});
  EXPECT_FALSE(fs::exists(card_));
  EXPECT_TRUE(host::MessageBoxes().empty());

  fs::create_directory(card_);
  settings_.strip_colour = 1;
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "U_10");
  ExpectSaved(settings_, {1, 0, 1, 0});
}

TEST_F(SettingsFileTest, PowerCutBeforeTheRenameKeepsTheOldFile) {
  WriteSettingsFile("U_01");
  LoadSettings(settings_);
  Set(settings_, {0, 1, 1, 0});

  // The save stops after the temporary file was written.
  ASSERT_TRUE(WriteSettingsTemporaryFile(settings_));
  EXPECT_EQ(ReadSettingsFile(), "U_01");
  Settings after_restart;
  LoadSettings(after_restart);
  ExpectValues(after_restart, {1, 0, 0, 1});

  // The next save completes over the left-over temporary file.
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "_A10");
  ExpectSaved(settings_, {0, 1, 1, 0});
}

// A change check must compare each setting with its own saved copy: a change of one setting
// alone is written, and so is its change back.
TEST_F(SettingsFileTest, EverySettingChangedAloneAndBackIsSaved) {
  std::atomic<int> Settings::*const values[] = {&Settings::usb_mode, &Settings::aux_mode,
                                                &Settings::strip_colour, &Settings::solid_pixels};
  const char* names[] = {"usb", "aux", "strip", "solid"};
  for (const char* start : {"__00", "UA11", "U_10", "_A01"}) {
    for (std::size_t i = 0; i < std::size(values); ++i) {
      SCOPED_TRACE(std::string(names[i]) + " from " + start);
      WriteSettingsFile(start);
      Settings settings;
      LoadSettings(settings);
      std::string changed = start;
      changed[i] = i == 0   ? (changed[i] == 'U' ? '_' : 'U')
                   : i == 1 ? (changed[i] == 'A' ? '_' : 'A')
                            : (changed[i] == '1' ? '0' : '1');

      auto& value = settings.*values[i];
      value = 1 - value;
      CheckSettingsChanged(settings);
      EXPECT_EQ(ReadSettingsFile(), changed);
      value = 1 - value;
      CheckSettingsChanged(settings);
      EXPECT_EQ(ReadSettingsFile(), start);
    }
  }
}

// The new content reaches the storage before its name does, and the name before the save
// ends: otherwise a power cut after the save can bring back the old settings, or none.
TEST_F(SettingsFileTest, SaveForcesTheDataAndThenTheFolderEntryToStorage) {
  WriteSettingsFile("U_01");
  LoadSettings(settings_);
  settings_.aux_mode = 1;
  StorageCallRecording recording;
  CheckSettingsChanged(settings_);
  EXPECT_THAT(recording.calls(),
              ::testing::ElementsAre("truncate qvSET.DAT.tmp", "fsync qvSET.DAT.tmp",
                                     "rename qvSET.DAT.tmp qvSET.DAT", "fsync card"));
  EXPECT_EQ(ReadSettingsFile(), "UA01");
}

// A power cut between the two names of a save can leave the temporary file as the only
// complete copy. The next save must not empty it before it has become the settings file, or
// a power cut during that save's write loses both.
TEST_F(SettingsFileTest, SaveKeepsALoneTemporaryFileBeforeWritingANewOne) {
  WriteTemporaryFile("_A10");
  LoadSettings(settings_);
  ExpectValues(settings_, {0, 1, 1, 0});
  settings_.usb_mode = 1;

  StorageCallRecording recording;
  CheckSettingsChanged(settings_);
  EXPECT_THAT(recording.calls(),
              ::testing::ElementsAre("fsync qvSET.DAT.tmp", "rename qvSET.DAT.tmp qvSET.DAT",
                                     "fsync card", "truncate qvSET.DAT.tmp", "fsync qvSET.DAT.tmp",
                                     "rename qvSET.DAT.tmp qvSET.DAT", "fsync card"));
  EXPECT_EQ(ReadSettingsFile(), "UA10");
}

TEST_F(SettingsFileTest, FailedRenameLeavesTheSavedCopiesForTheNextTick) {
  // A directory in the file's place makes the rename fail after a good temporary write.
  fs::create_directories(card_ / "qvSET.DAT" / "inside");
  settings_.aux_mode = 1;

  CheckSettingsChanged(settings_);
  ExpectSaved(settings_, {0, 0, 0, 0});
  EXPECT_TRUE(fs::is_directory(card_ / "qvSET.DAT"));

  fs::remove_all(card_ / "qvSET.DAT");
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "_A00");
  ExpectSaved(settings_, {0, 1, 0, 0});
}

// A rename over an existing file is not atomic on FAT: a power cut during a save may leave
// the old file, the temporary file, both or neither, each complete or cut short. The four
// valid characters of the temporary file count only where the settings file has none.
TEST_F(SettingsFileTest, LoadAfterAPowerCutTakesTheTemporaryFileOnlyInPlaceOfAMissingOne) {
  const struct {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> temporary;
    Values expected;
    const char* line;                // the journal's line, null for none
    bool temporary_removed = false;  // a leftover beside a complete settings file
  } cases[] = {
      {"old only", "U_01", std::nullopt, {1, 0, 0, 1}, nullptr},
      {"old and complete temporary", "U_01", "_A10", {1, 0, 0, 1}, nullptr, true},
      {"old and partial temporary", "U_01", "_A", {1, 0, 0, 1}, nullptr, true},
      // Four or more characters that are not a save's (edited on a PC, spoilt): what is
      // clear, whatever temporary file lies beside it.
      {"old with a line end and complete temporary",
       "UA11\n",
       "__00",
       {1, 1, 1, 1},
       "panel: settings: read what was clear, 0 for the rest (qvSET.DAT: not four valid "
       "characters)"},
      {"temporary only",
       std::nullopt,
       "_A10",
       {0, 1, 1, 0},
       "panel: settings: loaded qvSET.DAT.tmp, left by an interrupted save (qvSET.DAT: no such "
       "file)"},
      {"neither",
       std::nullopt,
       std::nullopt,
       {0, 0, 0, 0},
       "panel: settings: using the defaults (qvSET.DAT: no such file)"},
      {"partial temporary only",
       std::nullopt,
       "UA1",
       {0, 0, 0, 0},
       "panel: settings: using the defaults (qvSET.DAT: no such file)"},
      {"temporary with more than four",
       std::nullopt,
       "UA11U",
       {0, 0, 0, 0},
       "panel: settings: using the defaults (qvSET.DAT: no such file)"},
      {"cut-short old and complete temporary",
       "U_",
       "_A10",
       {0, 1, 1, 0},
       "panel: settings: loaded qvSET.DAT.tmp, left by an interrupted save (qvSET.DAT: not four "
       "valid characters)"},
      {"empty old and complete temporary",
       "",
       "UA11",
       {1, 1, 1, 1},
       "panel: settings: loaded qvSET.DAT.tmp, left by an interrupted save (qvSET.DAT: not four "
       "valid characters)"},
      {"odd old and partial temporary",
       "ua11",
       "U_",
       {0, 0, 1, 1},
       "panel: settings: read what was clear, 0 for the rest (qvSET.DAT: not four valid "
       "characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(card_ / "qvSET.DAT");
    fs::remove(card_ / "qvSET.DAT.tmp");
    if (c.file) WriteSettingsFile(*c.file);
    if (c.temporary) WriteTemporaryFile(*c.temporary);
    StartPlatform();

    Settings settings;
    LoadSettings(settings);
    ExpectValues(settings, c.expected);
    ExpectSaved(settings, c.expected);
    if (c.line) {
      EXPECT_THAT(journal_->Lines(), ::testing::ElementsAre(c.line));
    } else {
      EXPECT_THAT(journal_->Lines(), ::testing::IsEmpty());
    }
    // Loading writes nothing but the removal of a leftover.
    EXPECT_EQ(ReadSettingsFile(), c.file);
    EXPECT_EQ(fs::exists(card_ / "qvSET.DAT.tmp"), c.temporary.has_value() && !c.temporary_removed);
  }
}

// A FIFO would block the start-up (its open waits for a writer); a device node is no file.
// Either counts as missing, and a save never writes through it.
TEST_F(SettingsFileTest, FilesThatAreNotRegularCountAsMissing) {
  ASSERT_EQ(mkfifo((card_ / "qvSET.DAT").c_str(), 0600), 0);
  Set(settings_, {1, 0, 1, 0});
  LoadSettings(settings_);
  ExpectValues(settings_, {1, 0, 1, 0});
  ExpectSaved(settings_, {0, 0, 0, 0});
  EXPECT_THAT(journal_->Lines(),
              ::testing::ElementsAre(
                  "panel: settings: using the defaults (qvSET.DAT: not a regular file)"));

  // With a complete temporary file beside it, that file is loaded.
  WriteTemporaryFile("UA11");
  Settings loaded;
  LoadSettings(loaded);
  ExpectValues(loaded, {1, 1, 1, 1});

  // A FIFO in the temporary file's place: the save fails without writing into it.
  fs::remove(card_ / "qvSET.DAT.tmp");
  ASSERT_EQ(mkfifo((card_ / "qvSET.DAT.tmp").c_str(), 0600), 0);
  const int reader = open((card_ / "qvSET.DAT.tmp").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  CheckSettingsChanged(settings_);
  ExpectSaved(settings_, {0, 0, 0, 0});
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0);  // nothing was written into it
  close(reader);
  EXPECT_EQ(fs::status(card_ / "qvSET.DAT").type(), fs::file_type::fifo);
}

// A link at the temporary file's name is not written through: the home launcher it points
// at stays whole, the settings file is not replaced by the link, and the save fails as any
// other.
TEST_F(SettingsFileTest, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
  fs::create_directories(card_ / "App");
  std::ofstream(card_ / "App" / "qvUX_Home.exe", std::ios::binary) << "#!/bin/sh\nexec true\n";
  WriteSettingsFile("UA11");
  fs::create_symlink("App/qvUX_Home.exe", card_ / "qvSET.DAT.tmp");
  Set(settings_, {0, 0, 0, 0});
  SetSaved(settings_, {1, 1, 1, 1});
  CheckSettingsChanged(settings_);
  std::ifstream launcher(card_ / "App" / "qvUX_Home.exe", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(launcher), {}), "#!/bin/sh\nexec true\n");
  EXPECT_EQ(ReadSettingsFile(), "UA11");
  EXPECT_EQ(fs::symlink_status(card_ / "qvSET.DAT").type(), fs::file_type::regular);
  ExpectSaved(settings_, {1, 1, 1, 1});  // not saved: the next check tries again
}

// Saving fails and is retried at every change check: one line for the failure, none for
// each retry, and a new line only after a save in between succeeded.
TEST_F(SettingsFileTest, FailedSaveIsReportedOnceUntilASaveSucceeds) {
  fs::remove_all(card_);
  settings_.usb_mode = 1;
  for (int check = 0; check < 50; ++check) CheckSettingsChanged(settings_);
  const std::string failed =
      "panel: settings: cannot save (qvSET.DAT: no storage card); trying again at each change "
      "check";
  EXPECT_THAT(journal_->Lines(), ::testing::ElementsAre(failed));

  fs::create_directory(card_);
  CheckSettingsChanged(settings_);
  EXPECT_EQ(ReadSettingsFile(), "U_00");
  fs::remove_all(card_);
  settings_.aux_mode = 1;
  for (int check = 0; check < 50; ++check) CheckSettingsChanged(settings_);
  EXPECT_THAT(journal_->Lines(), ::testing::ElementsAre(failed, failed));
}

}  // namespace
