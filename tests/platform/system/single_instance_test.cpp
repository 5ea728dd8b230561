// One copy per user and namespace: a second process finds the first by class and title,
// brings its window forward, and cannot register the class itself.

#include "platform/system/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "support/platform_fixture.h"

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
  const pid_t child = fork();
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

TEST(SingleInstanceTest, RegistrationFailsWhileAnotherHoldsTheClassName) {
  const host::Options options = VirtualClockOptions();
  host::Platform platform(options);
  // Hold the class's rendezvous name as another copy would.
  const int holder = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  const std::string name = InstanceRendezvous::AddressOf(options.instance_namespace, kClass);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  EXPECT_EQ(Register(kClass), 0);
  close(holder);
  // Nobody holds it now: no other copy to find, and the class is ours to register.
  EXPECT_EQ(FindWindowW(kClass, kTitle), nullptr);
  EXPECT_NE(Register(kClass), 0);
  const HWND created = Create(kClass, kTitle);
  EXPECT_EQ(FindWindowW(kClass, kTitle), created);
}

}  // namespace
