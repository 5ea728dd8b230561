// Message boxes, program launches without a shell, and the start-up report to systemd.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/gdi_fixture.h"

namespace {

class ShellTest : public GdiFixture {
 protected:
  // Reads what a launched program writes into the named pipe, waiting at most ten seconds
  // for it to open the pipe and write.
  static std::string ReadPipe(const std::filesystem::path& fifo) {
    // Without O_NONBLOCK the open would wait for a writer, and a launch that never happened would
    // hang the test instead of failing it.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "open failed";
    std::string text;
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0) {
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      // The output may come in pieces, so they are gathered until a newline ends the line or the
      // writer has closed the pipe after sending something.
      if (n > 0) {
        text.append(buffer, n);
        if (text.back() == '\n') break;
      } else if (n == 0 && !text.empty()) {
        break;
      }
    }
    close(fd);
    return text;
  }

  // The record keeps the caller's pointer, so the string must live until the launch call is over.
  // Fields not set here are zero, which leaves the parameters null unless a test fills them in.
  static SHELLEXECUTEINFO LaunchRecord(const wchar_t* file) {
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof(SHELLEXECUTEINFO);
    info.lpFile = file;
    info.nShow = SW_SHOW;
    return info;
  }
};

TEST_F(ShellTest, MessageBoxesAreRecordedAndPassedOn) {
  std::vector<host::MessageBoxRecord> seen;
  host::SetMessageBoxCallback([&seen](const host::MessageBoxRecord& r) { seen.push_back(r); });
  // Not a real window: the value is only carried through and compared.
  HWND owner = reinterpret_cast<HWND>(0x10);
  EXPECT_EQ(MessageBoxW(owner, L"Error in Load Bitmap !", L"Error", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"h_MemDC NULL !!!", L"Error", MB_OK), IDOK);

  const std::vector<host::MessageBoxRecord> boxes = host::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, owner);
  EXPECT_EQ(boxes[0].text, L"Error in Load Bitmap !");
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[1].text, L"h_MemDC NULL !!!");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].text, L"h_MemDC NULL !!!");
  // The callback refers to the local vector, so it is taken off before that vector goes.
  host::SetMessageBoxCallback({});
}

TEST_F(ShellTest, LaunchRunsTheProgramItselfWithoutAShell) {
  // A name that a shell would split and expand.
  const std::filesystem::path folder = storage_card_ / "App";
  std::filesystem::create_directories(folder);
  const std::filesystem::path fifo = root_ / "ran";
  // The pipe must exist before the launch, or the script's redirection would create an ordinary
  // file of that name.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path script = folder / "a;b $(x).sh";
  // Prints the path it was started by and its first argument. A shell given this name unquoted
  // would end the command at the semicolon and run what stands in the parentheses.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$0\" \"$1\" > '" << fifo.string()
                        << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);

  SHELLEXECUTEINFO info = LaunchRecord(L"\\Storage Card\\App\\a;b $(x).sh");
  info.lpParameters = L"--start";
  // The script stays blocked opening the pipe until ReadPipe opens the other end, so this call has
  // to return without waiting for the program to finish.
  ASSERT_TRUE(ShellExecuteEx(&info));
  // Started by its path, which its interpreter is given.
  EXPECT_EQ(ReadPipe(fifo), script.string() + "|--start\n");
  EXPECT_EQ(host::Launches(), std::vector<std::wstring>{L"\\Storage Card\\App\\a;b $(x).sh"});
}

// Five ways to fail: a missing file, a text file without execute permission, a folder, a link
// leading out of the card, and a host path that is not on the card at all.
TEST_F(ShellTest, LaunchFailsForWhatCannotRunButIsStillRecorded) {
  std::filesystem::create_directories(storage_card_ / "App");
  std::ofstream(storage_card_ / "App" / "plain.exe") << "not a program";
  std::filesystem::create_directories(storage_card_ / "App" / "folder.exe");
  std::filesystem::create_symlink("/bin/true", storage_card_ / "App" / "outside.exe");

  const wchar_t* paths[] = {L"\\Storage Card\\App\\qvUX_Home.exe",
                            L"\\Storage Card\\App\\plain.exe", L"\\Storage Card\\App\\folder.exe",
                            L"\\Storage Card\\App\\outside.exe", L"/bin/true"};
  for (const wchar_t* path : paths) {
    SHELLEXECUTEINFO info = LaunchRecord(path);
    EXPECT_FALSE(ShellExecuteEx(&info));
  }
  // Counted before the two malformed calls below, so it covers the five paths alone.
  EXPECT_EQ(host::Launches().size(), std::size(paths));

  SHELLEXECUTEINFO wrong_size = LaunchRecord(L"\\Storage Card\\App\\plain.exe");
  wrong_size.cbSize = 60;
  EXPECT_FALSE(ShellExecuteEx(&wrong_size));
  EXPECT_FALSE(ShellExecuteEx(nullptr));
}

TEST_F(ShellTest, StartedSignalNotifiesSystemdWhenRunUnderIt) {
  const std::filesystem::path socket_path = root_ / "notify";
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  // Bound before the signal is sent: a datagram then waits in the socket's queue, and one thread
  // can send first and receive later.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  const char* previous = std::getenv("NOTIFY_SOCKET");
  // Copied because setenv may invalidate the pointer; afterwards that pointer only tells whether
  // the variable was set.
  const std::string saved = previous ? previous : "";
  setenv("NOTIFY_SOCKET", socket_path.c_str(), 1);
  SignalStarted(0);
  // Restored ahead of the assertions below, so a failure there cannot leave later tests with this
  // socket's path.
  if (previous) {
    setenv("NOTIFY_SOCKET", saved.c_str(), 1);
  } else {
    unsetenv("NOTIFY_SOCKET");
  }

  char message[64] = {};
  pollfd wait{fd, POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 10000), 1);
  // One byte fewer than the buffer is read, so the zeroed last byte still ends the string.
  ASSERT_GT(recv(fd, message, sizeof(message) - 1, 0), 0);
  EXPECT_STREQ(message, "READY=1");
  close(fd);
  EXPECT_EQ(host::StartedSignals(), 1);
}

TEST_F(ShellTest, StartedSignalIsCountedWithoutSystemd) {
  const char* previous = std::getenv("NOTIFY_SOCKET");
  // With the variable set, these calls would notify the real service manager.
  if (previous) GTEST_SKIP() << "running under systemd";
  SignalStarted(0);
  SignalStarted(0);
  EXPECT_EQ(host::StartedSignals(), 2);
}

TEST_F(ShellTest, RecordsKeepOnlyTheNewestEntries) {
  // Thirty past the limit: entries 0 to 29 must be dropped, so the oldest one kept is number 30,
  // which is total minus the limit.
  const std::size_t total = host::kRecordLimit + 30;
  for (std::size_t i = 0; i < total; ++i) {
    const std::wstring number = std::to_wstring(i);
    MessageBoxW(nullptr, number.c_str(), L"Error", MB_OK);
    const std::wstring missing = L"\\Storage Card\\App\\missing" + number + L".exe";
    SHELLEXECUTEINFO info = LaunchRecord(missing.c_str());
    // The files do not exist, so no process starts, yet each attempt is recorded and fills the
    // list of launches.
    EXPECT_FALSE(ShellExecuteEx(&info));
  }
  const std::vector<host::MessageBoxRecord> boxes = host::MessageBoxes();
  ASSERT_EQ(boxes.size(), host::kRecordLimit);
  EXPECT_EQ(boxes.front().text, std::to_wstring(total - host::kRecordLimit));
  EXPECT_EQ(boxes.back().text, std::to_wstring(total - 1));
  const std::vector<std::wstring> launches = host::Launches();
  ASSERT_EQ(launches.size(), host::kRecordLimit);
  EXPECT_EQ(launches.front(), L"\\Storage Card\\App\\missing" +
                                  std::to_wstring(total - host::kRecordLimit) + L".exe");
  EXPECT_EQ(launches.back(),
            L"\\Storage Card\\App\\missing" + std::to_wstring(total - 1) + L".exe");
}

}  // namespace
