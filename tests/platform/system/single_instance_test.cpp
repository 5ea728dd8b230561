// One copy per user and namespace: a second process finds the first by class and title,
// brings its window forward, and cannot register the class itself. Only the same user is
// believed or answered, a crashed copy's files are replaced, and stalled peers hold up no one.

#include "platform/system/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/platform_fixture.h"
#include "support/temp_directory.h"

namespace {

constexpr wchar_t kClass[] = L"Q0_VER120";
constexpr wchar_t kTitle[] = L"Q0_VER120";

LRESULT Procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

ATOM Register(const wchar_t* class_name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.lpszClassName = class_name;
  return RegisterClassW(&wc);
}

HWND Create(const wchar_t* class_name, const wchar_t* title) {
  return CreateWindowExW(0, class_name, title, WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr,
                         nullptr, nullptr);
}

void WriteByte(int fd, char c) { ASSERT_EQ(write(fd, &c, 1), 1); }
char ReadByte(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : '\0';
}

bool AnswerYes(InstanceRequest, const std::wstring&, bool, const std::wstring&) { return true; }

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The unprivileged user "nobody"; false when there is none.
bool FindNobody(uid_t* uid, gid_t* gid) {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr) return false;
  *uid = entry->pw_uid;
  *gid = entry->pw_gid;
  return true;
}

// A connection to `path` that never sends (close-on-exec, like every descriptor here).
int ConnectSilently(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A child process that ends with this one, whatever happens to the test.
pid_t ForkChild() {
  const pid_t child = fork();
  if (child == 0) prctl(PR_SET_PDEATHSIG, SIGKILL);
  return child;
}

// The first copy, in a child process: registers the class, shows its window under another
// one, then waits for the parent. Exits 0 when its window ended up in the foreground.
[[noreturn]] void RunFirstCopy(const host::Options& options, int ready_fd, int done_fd) {
  int code = 2;
  {
    host::Platform platform(options);
    if (Register(kClass) != 0 && Register(L"Other") != 0) {
      const HWND panel = Create(kClass, kTitle);
      const HWND other = Create(L"Other", L"Other");
      SetForegroundWindow(other);
      WriteByte(ready_fd, 'r');
      ReadByte(done_fd);
      code = GetForegroundWindow() == panel ? 0 : 1;
    }
  }
  _exit(code);
}

TEST(SingleInstanceTest, ASecondProcessFindsTheFirstBringsItForwardAndCannotRegister) {
  const host::Options options = VirtualClockOptions();
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // Forked before this process has a platform, so the child starts with one thread.
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) RunFirstCopy(options, ready[1], done[0]);
  ASSERT_EQ(ReadByte(ready[0]), 'r');
  {
    host::Platform platform(options);
    EXPECT_EQ(Register(kClass), 0) << "the first copy holds the class";
    const HWND found = FindWindowW(kClass, kTitle);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FindWindowW(kClass, nullptr), found);
    EXPECT_EQ(FindWindowW(kClass, L"Another title"), nullptr);
    EXPECT_EQ(FindWindowW(L"NoCopyHasThis", kTitle), nullptr);
    EXPECT_EQ(GetForegroundWindow(), nullptr) << "another process's window is not ours";
    const HWND with_low_bit = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(found) | 1);
    EXPECT_TRUE(SetForegroundWindow(with_low_bit));
    WriteByte(done[1], 'd');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the first copy's window did not come forward";
    // The first copy has gone: its window is unreachable and its class free.
    EXPECT_FALSE(SetForegroundWindow(with_low_bit));
    EXPECT_NE(Register(kClass), 0);
  }
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// Each test meets in a runtime directory of its own. The options are taken once, so that
// child processes use the parent's namespace.
class RendezvousTest : public ::testing::Test {
 protected:
  RendezvousTest() {
    options_ = VirtualClockOptions();
    options_.instance_directory = directory_.path();
  }
  const host::Options& Options() const { return options_; }
  // Another copy of the program, as far as the rendezvous goes.
  std::unique_ptr<InstanceRendezvous> AnotherCopy() const {
    return std::make_unique<InstanceRendezvous>(options_.instance_namespace,
                                                options_.instance_directory, AnswerYes);
  }
  std::string SocketPath() const { return AnotherCopy()->SocketPathOf(kClass); }

  TempDirectory directory_;
  host::Options options_;
};

TEST_F(RendezvousTest, RegistrationFailsWhileAnotherCopyHoldsTheClass) {
  host::Platform platform(Options());
  auto other = AnotherCopy();
  ASSERT_TRUE(other->Bind(kClass));
  EXPECT_EQ(Register(kClass), 0);

  other.reset();
  // Nobody holds it now: no other copy to find, and the class is ours to register.
  EXPECT_EQ(FindWindowW(kClass, kTitle), nullptr);
  EXPECT_NE(Register(kClass), 0);
  const HWND created = Create(kClass, kTitle);
  EXPECT_EQ(FindWindowW(kClass, kTitle), created);
  EXPECT_TRUE(AnotherCopy()->Ask(InstanceRequest::kFind, kClass, kTitle));
  EXPECT_FALSE(AnotherCopy()->Bind(kClass));
}

TEST_F(RendezvousTest, ACrashedCopysFilesDoNotStopTheNextStart) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::Platform platform(Options());
    if (Register(kClass) != 0 && Create(kClass, kTitle) != nullptr) WriteByte(ready[1], 'r');
    pause();  // until killed
    _exit(1);
  }
  ASSERT_EQ(ReadByte(ready[0]), 'r');
  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(std::filesystem::is_socket(SocketPath())) << "the crash left its socket file";

  host::Platform platform(Options());
  EXPECT_EQ(FindWindowW(kClass, kTitle), nullptr) << "a dead copy is no copy";
  ASSERT_NE(Register(kClass), 0);
  Create(kClass, kTitle);
  EXPECT_TRUE(AnotherCopy()->Ask(InstanceRequest::kFind, kClass, kTitle));
  EXPECT_FALSE(AnotherCopy()->Bind(kClass));
}

TEST_F(RendezvousTest, RaceOfCopiesStartingTogetherOverAStaleSocketHasExactlyOneWinner) {
  constexpr int kCopies = 4;
  for (int round = 0; round < 20; ++round) {
    // The socket file of a copy that crashed: bound, never removed.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SocketPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    close(stale);

    std::vector<std::unique_ptr<InstanceRendezvous>> copies;
    for (int i = 0; i < kCopies; ++i) copies.push_back(AnotherCopy());
    std::vector<int> claimed(kCopies, 0);
    std::latch start(kCopies);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCopies; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        claimed[i] = copies[i]->Bind(kClass) ? 1 : 0;
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(std::count(claimed.begin(), claimed.end(), 1), 1) << "round " << round;
    EXPECT_TRUE(AnotherCopy()->Ask(InstanceRequest::kFind, kClass, kTitle));
  }
}

TEST_F(RendezvousTest, AServerOfAnotherUserIsNotBelievedAndItsSocketIsReplaced) {
  uid_t nobody = 0;
  gid_t nobody_group = 0;
  if (geteuid() != 0 || !FindNobody(&nobody, &nobody_group)) {
    GTEST_SKIP() << "needs root and a user nobody";
  }
  // A process of another user listens under the class's name and says yes to everything.
  const std::string path = SocketPath();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t squatter = ForkChild();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        chown(path.c_str(), nobody, nobody_group) != 0 || setgid(nobody_group) != 0 ||
        setuid(nobody) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || listen(fd, 8) != 0) {
      _exit(1);
    }
    WriteByte(ready[1], 'r');
    for (;;) {
      const int connection = accept(fd, nullptr, nullptr);
      char request[64];
      [[maybe_unused]] const ssize_t n = read(connection, request, sizeof(request));
      [[maybe_unused]] const ssize_t m = write(connection, "1", 1);
      close(connection);
    }
  }
  ASSERT_EQ(ReadByte(ready[0]), 'r');
  struct stat squatted {};
  ASSERT_EQ(stat(path.c_str(), &squatted), 0);
  ASSERT_EQ(squatted.st_uid, nobody);

  {
    host::Platform platform(Options());
    testing::internal::CaptureStderr();
    EXPECT_EQ(FindWindowW(kClass, kTitle), nullptr);
    EXPECT_EQ(FindWindowW(kClass, nullptr), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountOf(log, "is served by uid " + std::to_string(nobody)), 1) << log;

    ASSERT_NE(Register(kClass), 0) << "another user's socket must not stop this copy";
    Create(kClass, kTitle);
    struct stat replaced {};
    ASSERT_EQ(stat(path.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_uid, geteuid());
    EXPECT_TRUE(AnotherCopy()->Ask(InstanceRequest::kFind, kClass, kTitle));
  }
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(RendezvousTest, ARequestFromAnotherUserIsRefused) {
  uid_t nobody = 0;
  gid_t nobody_group = 0;
  if (geteuid() != 0 || !FindNobody(&nobody, &nobody_group)) {
    GTEST_SKIP() << "needs root and a user nobody";
  }
  host::Platform platform(Options());
  ASSERT_NE(Register(kClass), 0);
  Create(kClass, kTitle);
  // Open the way for the other user, so that only the check on the peer stands.
  const std::string path = SocketPath();
  ASSERT_EQ(chmod(directory_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);

  testing::internal::CaptureStderr();
  const pid_t asker = ForkChild();
  ASSERT_GE(asker, 0);
  if (asker == 0) {
    // Exits 0 when both requests went unanswered, 1 when one was answered, 2 when it could
    // not even ask.
    if (setgid(nobody_group) != 0 || setuid(nobody) != 0) _exit(2);
    for (int i = 0; i < 2; ++i) {
      const int fd = ConnectSilently(path);
      if (fd < 0) _exit(2);
      const InstanceRequestHeader header{static_cast<char>(InstanceRequest::kFind), 0, 0};
      // The server may have hung up already: then the request cannot even be sent.
      [[maybe_unused]] const ssize_t sent = send(fd, &header, sizeof(header), MSG_NOSIGNAL);
      char reply = 0;
      if (read(fd, &reply, 1) == 1) _exit(1);
      close(fd);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(asker, &status, 0), asker);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered another user; 2: could not ask";
  EXPECT_EQ(CountOf(log, "refused a request from uid " + std::to_string(nobody)), 1) << log;
  EXPECT_TRUE(AnotherCopy()->Ask(InstanceRequest::kFind, kClass, kTitle)) << "same user";
}

TEST_F(RendezvousTest, StalledClientsDoNotHoldUpACopyThatAsks) {
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = ForkChild();
  ASSERT_GE(child, 0);
  if (child == 0) RunFirstCopy(Options(), ready[1], done[0]);
  ASSERT_EQ(ReadByte(ready[0]), 'r');
  // Peers that connect and never send. Answered one after another, each would hold up the
  // next for a whole exchange timeout, and the second copy's question would go unanswered.
  std::vector<int> stalled;
  for (int i = 0; i < 3; ++i) stalled.push_back(ConnectSilently(SocketPath()));
  for (const int fd : stalled) ASSERT_GE(fd, 0);
  {
    host::Platform platform(Options());
    const HWND found = FindWindowW(kClass, kTitle);
    ASSERT_NE(found, nullptr);
    const HWND with_low_bit = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(found) | 1);
    EXPECT_TRUE(SetForegroundWindow(with_low_bit));
    EXPECT_EQ(Register(kClass), 0);
  }
  WriteByte(done[1], 'd');
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the first copy's window did not come forward";
  for (const int fd : stalled) close(fd);
  for (const int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// Found without opening anything (listing /proc/self/fd would open a descriptor itself).
std::set<int> OpenDescriptors() {
  std::set<int> fds;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) fds.insert(fd);
  }
  return fds;
}

TEST_F(RendezvousTest, EveryDescriptorItOpensIsClosedOnExec) {
  const std::set<int> before = OpenDescriptors();
  host::Platform platform(Options());
  ASSERT_NE(Register(kClass), 0);
  Create(kClass, kTitle);
  const int stalled = ConnectSilently(SocketPath());
  ASSERT_GE(stalled, 0);
  // Answered after the stalled peer was accepted: the server holds both connections now.
  EXPECT_TRUE(AnotherCopy()->Ask(InstanceRequest::kFind, kClass, kTitle));

  std::vector<int> opened;
  for (const int fd : OpenDescriptors()) {
    if (!before.contains(fd)) opened.push_back(fd);
  }
  // The lock, the listening socket, the server's wake-up, the stalled peer and its accepted
  // connection at least.
  EXPECT_GE(opened.size(), 5u);
  for (const int fd : opened) {
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0)
        << "descriptor " << fd << " -> "
        << std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
  }
  close(stalled);
}

TEST_F(RendezvousTest, WithoutAUsableDirectoryACopyRunsAloneAndSaysWhyOnce) {
  ASSERT_EQ(chmod(directory_.path().c_str(), 0777), 0);
  testing::internal::CaptureStderr();
  {
    host::Platform platform(Options());
    EXPECT_EQ(FindWindowW(kClass, kTitle), nullptr);
    EXPECT_NE(Register(kClass), 0);
    EXPECT_NE(Register(L"DiskRead"), 0);
    EXPECT_NE(Create(kClass, kTitle), nullptr);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(log, "not using " + directory_.path() + ": others may write to it"), 1) << log;
  EXPECT_TRUE(std::filesystem::is_empty(directory_.path())) << "nothing placed there";
}

// No descriptor left for the server's wake-up: the start ends with one line, instead of a
// server that could never be told to stop.
TEST_F(RendezvousTest, WithoutADescriptorForItsServerTheStartEndsWithOneLine) {
  EXPECT_EXIT(
      {
        // The lowest free descriptor becomes the limit, so no new one can be made.
        const int lowest = dup(STDIN_FILENO);
        close(lowest);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowest);
        setrlimit(RLIMIT_NOFILE, &limit);
        AnotherCopy();
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "^single instance: cannot start: eventfd: [^\n]+\n$");
}

TEST_F(RendezvousTest, ASocketPathTooLongForTheKernelStillLetsOnlyOneCopyRun) {
  const std::string deep = directory_.path() + "/" + std::string(100, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  host::Options options = Options();
  options.instance_directory = deep;
  testing::internal::CaptureStderr();
  {
    host::Platform platform(options);
    EXPECT_NE(Register(kClass), 0);
    InstanceRendezvous other(options.instance_namespace, deep, AnswerYes);
    EXPECT_FALSE(other.Bind(kClass)) << "the lock still claims the class";
    EXPECT_FALSE(other.Ask(InstanceRequest::kFind, kClass, kTitle));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountOf(log, "is too long for a socket"), 1) << log;
}

}  // namespace
