// Storage-card files: platform paths map into the storage-card folder and never leave it.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/shell_system.h"
#include "support/gdi_fixture.h"

namespace {

using StorageCardTest = GdiFixture;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StorageCardPathTest, MapsInsideTheCardAndRefusesEverythingElse) {
  struct Case {
    const char* platform_path;
    const char* relative;  // null: refused
  };
  const Case cases[] = {
      {"\\Storage Card\\qvSET.DAT", "qvSET.DAT"},
      {"\\Storage Card\\App\\qvUX_Home.exe", "App/qvUX_Home.exe"},
      {"\\storage card\\a.txt", "a.txt"},
      {"\\Storage Card\\App\\.\\x", "App/./x"},
      {"\\Storage Card\\..\\etc\\passwd", nullptr},
      {"\\Storage Card\\App\\..\\..\\x", nullptr},
      {"\\Storage Card\\..", nullptr},
      {"\\Storage Card\\\\etc\\passwd", nullptr},
      {"\\Storage Card\\", nullptr},
      {"\\Windows\\x", nullptr},
      {"/etc/passwd", nullptr},
      {"qvSET.DAT", nullptr},
  };
  for (const Case& c : cases) {
    std::string relative;
    const bool mapped = StorageCardRelativePath(c.platform_path, &relative);
    EXPECT_EQ(mapped, c.relative != nullptr) << c.platform_path;
    if (mapped && c.relative) {
      EXPECT_EQ(relative, c.relative) << c.platform_path;
    }
  }
}

TEST_F(StorageCardTest, FilesAreWrittenAndReadThroughTheCLibrary) {
  std::FILE* out = OpenPlatformFile("\\Storage Card\\qvSET.DAT", "w");
  ASSERT_NE(out, nullptr);
  std::fprintf(out, "%c%c%c%c", '1', '0', '1', '1');
  std::fclose(out);
  EXPECT_EQ(ReadAll(storage_card_ / "qvSET.DAT"), "1011");

  std::FILE* in = OpenPlatformFile("\\Storage Card\\qvSET.DAT", "r");
  ASSERT_NE(in, nullptr);
  char c[4] = {};
  EXPECT_EQ(std::fscanf(in, "%c%c%c%c", &c[0], &c[1], &c[2], &c[3]), 4);
  EXPECT_EQ(c[3], '1');
  std::fclose(in);

  errno = 0;
  EXPECT_EQ(OpenPlatformFile("\\Storage Card\\absent.txt", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(StorageCardTest, NoPathLeavesTheCard) {
  std::filesystem::create_directories(storage_card_ / "App");
  std::ofstream(root_ / "outside.txt") << "secret";
  std::filesystem::create_symlink(root_ / "outside.txt", storage_card_ / "absolute-link");
  std::filesystem::create_symlink("../outside.txt", storage_card_ / "relative-link");
  std::filesystem::create_directory_symlink(root_, storage_card_ / "App" / "up");
  std::ofstream(storage_card_ / "inside.txt") << "inside";
  std::filesystem::create_symlink("inside.txt", storage_card_ / "inner-link");

  for (const char* path : {"\\Storage Card\\..\\outside.txt", "\\Storage Card\\absolute-link",
                           "\\Storage Card\\relative-link", "\\Storage Card\\App\\up\\outside.txt",
                           "\\Somewhere\\outside.txt"}) {
    errno = 0;
    EXPECT_EQ(OpenPlatformFile(path, "r"), nullptr) << path;
    EXPECT_EQ(errno, EACCES) << path;
  }
  EXPECT_EQ(OpenPlatformFile("\\Storage Card\\relative-link", "w"), nullptr);
  EXPECT_EQ(ReadAll(root_ / "outside.txt"), "secret");

  // A link that stays inside is followed.
  std::FILE* inner = OpenPlatformFile("\\Storage Card\\inner-link", "r");
  ASSERT_NE(inner, nullptr);
  std::fclose(inner);
}

TEST_F(StorageCardTest, NoCardMeansNoFiles) {
  std::filesystem::remove_all(storage_card_);
  errno = 0;
  EXPECT_EQ(OpenPlatformFile("\\Storage Card\\qvSET.DAT", "w"), nullptr);
  EXPECT_EQ(errno, ENOMEDIUM);
  EXPECT_FALSE(std::filesystem::exists(storage_card_));
}

// A FIFO would block the open (no writer) or the reads; a device node or a folder is no file.
// Each is refused at once, in every mode, and nothing is written to it.
TEST_F(StorageCardTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkfifo((storage_card_ / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(storage_card_ / "folder");
  std::vector<std::string> names = {"fifo", "folder"};
  // A character device node needs the right to make one; /dev/null's numbers are harmless.
  if (mknod((storage_card_ / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    names.push_back("null");
  }
  // A reader on the FIFO, so an open for writing would not fail for want of one.
  const int reader = open((storage_card_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const std::string& name : names) {
    const std::string path = "\\Storage Card\\" + name;
    for (const char* mode : {"r", "rt", "w", "wt", "a", "r+"}) {
      errno = 0;
      EXPECT_EQ(OpenPlatformFile(path.c_str(), mode), nullptr) << name << " " << mode;
      // The kernel itself refuses to open a folder for writing.
      const bool folder_for_writing =
          name == "folder" && std::string_view(mode) != "r" && std::string_view(mode) != "rt";
      EXPECT_EQ(errno, folder_for_writing ? EISDIR : ENXIO) << name << " " << mode;
    }
  }
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0);  // nothing was written into the FIFO
  close(reader);
}

TEST_F(StorageCardTest, MoveReplacesTheTarget) {
  std::ofstream(storage_card_ / "new.tmp") << "0110";
  std::ofstream(storage_card_ / "qvSET.DAT") << "1111";
  ASSERT_TRUE(MoveFileExA("\\Storage Card\\new.tmp", "\\Storage Card\\qvSET.DAT",
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadAll(storage_card_ / "qvSET.DAT"), "0110");
  EXPECT_FALSE(std::filesystem::exists(storage_card_ / "new.tmp"));

  // Without the replace flag an existing target stays.
  std::ofstream(storage_card_ / "other.tmp") << "0000";
  EXPECT_FALSE(MoveFileExA("\\Storage Card\\other.tmp", "\\Storage Card\\qvSET.DAT", 0));
  EXPECT_EQ(ReadAll(storage_card_ / "qvSET.DAT"), "0110");

  // Into a folder and between folders.
  std::filesystem::create_directories(storage_card_ / "App");
  EXPECT_TRUE(MoveFileExA("\\Storage Card\\other.tmp", "\\Storage Card\\App\\moved", 0));
  EXPECT_EQ(ReadAll(storage_card_ / "App" / "moved"), "0000");
}

// A cut of the card's power stops its changes part way through a save, while the program
// runs on and every call reports success.
TEST_F(StorageCardTest, APowerCutStopsTheCardsChangesAfterTheirNumber) {
  struct Case {
    int changes;
    const char* file;
    const char* temporary;  // null: gone
    bool cut;
  };
  const Case cases[] = {
      {0, "1111", "junk", true},  {1, "1111", "", true},      {2, "1111", "U", true},
      {4, "1111", "UA1", true},   {5, "1111", "UA11", true},  {6, "1111", "UA11", true},
      {7, "UA11", nullptr, true}, {8, "UA11", nullptr, true}, {9, "UA11", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes);
    std::ofstream(storage_card_ / "qvSET.DAT", std::ios::trunc) << "1111";
    std::ofstream(storage_card_ / "qvSET.DAT.tmp", std::ios::trunc) << "junk";
    host::CutStoragePowerAfter(c.changes);

    // Emptied (1), four bytes (4), synced (1), renamed (1), the folder synced (1).
    std::FILE* out = OpenPlatformFile("\\Storage Card\\qvSET.DAT.tmp", "wt");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fputs("UA11", out), 1);
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_TRUE(MoveFileExA("\\Storage Card\\qvSET.DAT.tmp", "\\Storage Card\\qvSET.DAT",
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));

    EXPECT_EQ(ReadAll(storage_card_ / "qvSET.DAT"), c.file);
    EXPECT_EQ(std::filesystem::exists(storage_card_ / "qvSET.DAT.tmp"), c.temporary != nullptr);
    if (c.temporary) {
      EXPECT_EQ(ReadAll(storage_card_ / "qvSET.DAT.tmp"), c.temporary);
    }
    EXPECT_EQ(host::StoragePowerCut(), c.cut);
  }
}

TEST_F(StorageCardTest, MoveRefusesPathsOutsideTheCard) {
  std::ofstream(storage_card_ / "a") << "a";
  std::filesystem::create_directory_symlink(root_, storage_card_ / "up");
  EXPECT_FALSE(MoveFileExA("\\Storage Card\\a", "\\Storage Card\\..\\a", 0));
  EXPECT_FALSE(MoveFileExA("\\Storage Card\\a", "\\Storage Card\\up\\a", 0));
  EXPECT_FALSE(MoveFileExA("\\Storage Card\\a", "\\Elsewhere\\a", 0));
  EXPECT_FALSE(MoveFileExA("\\Storage Card\\missing", "\\Storage Card\\b",
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_TRUE(std::filesystem::exists(storage_card_ / "a"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "a"));
}

}  // namespace
