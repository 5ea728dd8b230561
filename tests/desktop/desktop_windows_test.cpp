// Other programs' windows through the window manager: the window operations of this process
// with the X11 desktop installed, against real programs under Xvfb and openbox.

#include <gtest/gtest.h>
#include <signal.h>

#include "desktop/desktop_session.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/x11_desktop/x11_desktop.h"

namespace desktop_test {
namespace {

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class DesktopWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    navigation_ = session_.StartStandIn("Atlan", 0x1A6E30, "NavigationStandIn");
    other_ = session_.StartStandIn("Atlan2", 0x6E1A30);
    navigation_window_ = session_.WaitForClient("Atlan");
    other_window_ = session_.WaitForClient("Atlan2");
    ASSERT_NE(navigation_window_, XCB_NONE) << navigation_.Stderr();
    ASSERT_NE(other_window_, XCB_NONE);
    host::Options options;
    options.virtual_clock = true;
    options.instance_namespace = "desktop-test-" + std::to_string(getpid());
    platform_ = std::make_unique<host::Platform>(options);
    std::string error;
    desktop_ = X11Desktop::Connect(session_.display().c_str(), &error);
    ASSERT_NE(desktop_, nullptr) << error;
    host::SetDesktop(desktop_);
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = L"Own";
    ASSERT_NE(RegisterClassW(&wc), 0);
    own_ =
        CreateWindowExW(0, L"Own", L"Own", 0, 0, 0, 800, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own_, nullptr);
  }
  void TearDown() override {
    if (platform_ != nullptr) host::SetDesktop(nullptr);
    desktop_.reset();
    platform_.reset();
  }

  // Activates the window as a pager would and waits until the manager says it is active.
  void ActivateAndWait(xcb_window_t window) {
    session_.Activate(window);
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == window; }))
        << "the window manager did not activate the window";
  }
  // While the manager moves the focus it may name no active window for a moment.
  bool ForegroundBecomes(HWND hwnd) {
    return session_.WaitUntil([&] { return GetForegroundWindow() == hwnd; });
  }

  DesktopSession session_;
  Process navigation_;
  Process other_;
  xcb_window_t navigation_window_ = XCB_NONE;
  xcb_window_t other_window_ = XCB_NONE;
  std::unique_ptr<host::Platform> platform_;
  std::shared_ptr<X11Desktop> desktop_;
  HWND own_ = nullptr;
};

TEST_F(DesktopWindowsTest, FindWindowFindsOtherProgramsByExactTitleAndClass) {
  const HWND navigation = FindWindowW(nullptr, L"Atlan");
  ASSERT_NE(navigation, nullptr);
  EXPECT_NE(navigation, own_);
  EXPECT_EQ(FindWindowW(nullptr, L"Atlan"), navigation) << "the same window, the same handle";
  // Classes are read once a class is asked for, off this thread: the answer may come later.
  EXPECT_TRUE(session_.WaitUntil(
      [&] { return FindWindowW(L"NavigationStandIn", L"Atlan") == navigation; }));
  const HWND other = FindWindowW(nullptr, L"Atlan2");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, navigation);
  EXPECT_NE(other, own_);
  struct Case {
    const wchar_t* class_name;
    const wchar_t* title;
  };
  for (const Case& absent :
       {Case{nullptr, L"Atla"}, Case{nullptr, L"atlan"}, Case{nullptr, L"Atlan "},
        Case{L"PanelStandIn", L"Atlan"}, Case{L"NavigationStandIn", L"Atlan2"}}) {
    EXPECT_EQ(FindWindowW(absent.class_name, absent.title), nullptr)
        << (absent.class_name ? "class given, " : "") << "title \"" << absent.title << "\"";
  }
  // Our own windows are still found first, by their own handles.
  EXPECT_EQ(FindWindowW(nullptr, L"Own"), own_);
}

TEST_F(DesktopWindowsTest, ForegroundIsTheWindowManagersActiveWindow) {
  const HWND navigation = FindWindowW(nullptr, L"Atlan");
  const HWND other = FindWindowW(nullptr, L"Atlan2");
  ASSERT_NO_FATAL_FAILURE(ActivateAndWait(navigation_window_));
  EXPECT_TRUE(ForegroundBecomes(navigation));
  ASSERT_NO_FATAL_FAILURE(ActivateAndWait(other_window_));
  EXPECT_TRUE(ForegroundBecomes(other));

  // SetForegroundWindow on another program's window asks the manager to activate it.
  EXPECT_TRUE(SetForegroundWindow(navigation));
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == navigation_window_; }));
  EXPECT_TRUE(ForegroundBecomes(navigation));
}

TEST_F(DesktopWindowsTest, AnotherProgramsWindowGetsNoMessagesAndGoesWithItsProgram) {
  const std::size_t table_before = host::WindowCount();
  const HWND navigation = FindWindowW(nullptr, L"Atlan");
  ASSERT_NE(navigation, nullptr);
  EXPECT_EQ(host::WindowCount(), table_before + 1);
  EXPECT_TRUE(IsWindow(navigation));
  EXPECT_EQ(SendMessageW(navigation, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(ShowWindow(navigation, SW_HIDE));
  EXPECT_FALSE(SetWindowPos(navigation, HWND_TOPMOST, 0, 0, 10, 10, 0));
  RECT rect{};
  EXPECT_FALSE(GetWindowRect(navigation, &rect));
  EXPECT_FALSE(IsWindowVisible(navigation));
  EXPECT_NE(session_.ClientTitled("Atlan"), static_cast<xcb_window_t>(XCB_NONE))
      << "the program's window is untouched";

  navigation_.Signal(SIGTERM);
  ASSERT_NE(navigation_.WaitForExit(std::chrono::seconds(5)), -1);
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.ClientTitled("Atlan") == XCB_NONE; }));
  EXPECT_TRUE(session_.WaitUntil([&] { return !IsWindow(navigation); }));
  EXPECT_EQ(FindWindowW(nullptr, L"Atlan"), nullptr);
  EXPECT_TRUE(IsWindow(own_));
  EXPECT_EQ(host::WindowCount(), table_before) << "the gone program's window stays in the table";
}

TEST_F(DesktopWindowsTest, ProgramsThatComeAndGoLeaveNothingInTheWindowTable) {
  // The programs that stay have their handles from the start (one may be in front meanwhile).
  ASSERT_NE(FindWindowW(nullptr, L"Atlan"), nullptr);
  ASSERT_NE(FindWindowW(nullptr, L"Atlan2"), nullptr);
  const std::size_t table_before = host::WindowCount();
  for (int round = 0; round < 4; ++round) {
    const std::string title = "Passing " + std::to_string(round);
    Process passing = session_.StartStandIn(title, 0x303030);
    ASSERT_NE(session_.WaitForClient(title), static_cast<xcb_window_t>(XCB_NONE));
    const std::wstring wide_title(title.begin(), title.end());
    HWND found = nullptr;
    ASSERT_TRUE(
        session_.WaitUntil([&] { return (found = FindWindowW(nullptr, wide_title.c_str())); }));
    ASSERT_NO_FATAL_FAILURE(ActivateAndWait(session_.ClientTitled(title)));
    EXPECT_TRUE(ForegroundBecomes(found));
    passing = Process();  // ends it
    EXPECT_TRUE(session_.WaitUntil([&] { return host::WindowCount() == table_before; }))
        << "round " << round << ": " << host::WindowCount() << " windows, " << table_before
        << " before";
  }
}

}  // namespace
}  // namespace desktop_test
