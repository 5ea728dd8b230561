// Other programs' windows through the window manager: the window operations of this process
// with the X11 desktop installed, against real programs under Xvfb and openbox.

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "desktop/desktop_session.h"
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/x11_desktop/x11_desktop.h"

namespace desktop_test {
namespace {

// Runs this process's window calls against real programs on an X desktop and compares the answers
// with what the window manager publishes to the session. The fixture starts the desktop and two
// programs, waits for their windows, then creates the platform, installs the X11 desktop and makes
// one window of its own, which leaves its messages to the default procedure. The session and the
// installed desktop connect to the X server separately, so one can learn of a change before the
// other, and the tests poll where that matters.
LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The window ids are the X server's names for the two programs' windows, while the tests get HWNDs
// for the same windows from FindWindowW. Comparing results across the two shows that a call
// reached the right window.
class DesktopWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    // One title is the beginning of the other and the classes differ, so a lookup that matched by
    // prefix or ignored the class would pick the wrong window.
    navigation_ = session_.StartStandIn("Atlan", 0x1A6E30, "NavigationStandIn");
    other_ = session_.StartStandIn("Atlan2", 0x6E1A30);
    // Both windows must be managed before the desktop is connected, so each test starts with them
    // already among the manager's clients.
    navigation_window_ = session_.WaitForClient("Atlan");
    other_window_ = session_.WaitForClient("Atlan2");
    ASSERT_NE(navigation_window_, XCB_NONE) << navigation_.Stderr();
    ASSERT_NE(other_window_, XCB_NONE);
    host::Options options;
    options.virtual_clock = true;
    // The process id keeps test processes that run at the same time in different namespaces.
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
    // The desktop is taken out of the host before the fixture lets go of it, and the platform goes
    // last. GoogleTest calls this even when an assertion stopped SetUp, so platform_ can still be
    // null here.
    if (platform_ != nullptr) host::SetDesktop(nullptr);
    desktop_.reset();
    platform_.reset();
  }

  // Activates the window as a pager would and waits until the manager says it is active.
  void ActivateAndWait(xcb_window_t window) {
    // The request goes to the window manager, which acts on it in its own time, hence the wait. A
    // failed assertion only returns from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    session_.Activate(window);
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == window; }))
        << "the window manager did not activate the window";
  }
  // While the manager moves the focus it may name no active window for a moment.
  bool ForegroundBecomes(HWND hwnd) {
    return session_.WaitUntil([&] { return GetForegroundWindow() == hwnd; });
  }

  // Declared first and so destroyed last: the programs below are ended while their X server still
  // runs.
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
  // Near misses: a title cut short, one in another case, one with a trailing space, and two pairs
  // whose class and title both exist but on different windows. Class and title must match on the
  // same window.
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
  // Both handles are taken before anything is activated, so the checks below also show that
  // GetForegroundWindow reports a window by the handle FindWindowW gave for it.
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
  // Counted before the first lookup, because it is the lookup that gives the other program's
  // window its entry: the table grows by exactly one.
  const std::size_t table_before = host::WindowCount();
  const HWND navigation = FindWindowW(nullptr, L"Atlan");
  ASSERT_NE(navigation, nullptr);
  EXPECT_EQ(host::WindowCount(), table_before + 1);
  EXPECT_TRUE(IsWindow(navigation));
  // Calls that would close, hide, move or measure a window of our own report failure or zero for
  // this one. The manager's client list then shows that the program still has its window.
  EXPECT_EQ(SendMessageW(navigation, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(ShowWindow(navigation, SW_HIDE));
  EXPECT_FALSE(SetWindowPos(navigation, HWND_TOPMOST, 0, 0, 10, 10, 0));
  RECT rect{};
  EXPECT_FALSE(GetWindowRect(navigation, &rect));
  EXPECT_FALSE(IsWindowVisible(navigation));
  EXPECT_NE(session_.ClientTitled("Atlan"), static_cast<xcb_window_t>(XCB_NONE))
      << "the program's window is untouched";

  navigation_.Signal(SIGTERM);
  // Any exit code will do, for example 143 (128 + 15) when SIGTERM itself ends the program; -1
  // means it was still running after five seconds.
  ASSERT_NE(navigation_.WaitForExit(std::chrono::seconds(5)), -1);
  // First the manager drops the window from its clients, then this process's handle dies. The
  // second may lag behind the first, so each has its own wait.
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
  // Taken once, outside the loop, so a single entry left behind by any round keeps the count above
  // it and fails that round's wait.
  const std::size_t table_before = host::WindowCount();
  for (int round = 0; round < 4; ++round) {
    const std::string title = "Passing " + std::to_string(round);
    Process passing = session_.StartStandIn(title, 0x303030);
    ASSERT_NE(session_.WaitForClient(title), static_cast<xcb_window_t>(XCB_NONE));
    // Widening char by char is enough because the title is plain ASCII.
    const std::wstring wide_title(title.begin(), title.end());
    HWND found = nullptr;
    // WaitForClient speaks for the session's connection only; the installed desktop may not have
    // heard of the window yet, so the lookup is repeated until it gives a handle.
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

// A window of a program that writes odd properties: each case's window carries the odd
// properties and one plain property (an anchor) by which it is found; the odd lookups then
// find it or not as the bounded reading says.
TEST_F(DesktopWindowsTest, OddPropertiesOfOtherProgramsAreReadWithinTheirBounds) {
  xcb_connection_t* odd = xcb_connect(session_.display().c_str(), nullptr);
  // xcb_connect returns a connection object even when it fails, so the error has to be asked for.
  ASSERT_EQ(xcb_connection_has_error(odd), 0);
  // Creates the atom if the server does not have it yet, and gives XCB_ATOM_NONE when the request
  // fails. The reply is allocated by xcb and must be freed by the caller.
  const auto atom = [odd](const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        odd, xcb_intern_atom(odd, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  const xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
  const xcb_atom_t utf8 = atom("UTF8_STRING");
  // The raw property as the X server will hold it. `format` is the bits per unit (8, 16 or 32),
  // and the size of `bytes` must be a multiple of that unit.
  struct Property {
    xcb_atom_t name;
    xcb_atom_t type;
    std::uint8_t format;
    std::string bytes;
  };
  struct Lookup {
    std::wstring class_name;  // empty: none
    std::wstring title;       // empty: none
    bool finds_it;
  };
  struct Case {
    const char* what;
    std::vector<Property> properties;
    bool anchored_by_title;  // else by class
    std::vector<Lookup> lookups;
  };
  // One byte over the limit, exactly at it, and 262144 bytes. The last is more than a plain X
  // request can carry (65535 units of 4 bytes, 262140), so xcb sends it as a big request.
  const std::string over_cap(1025, 'N');
  const std::string at_cap(1024, 'M');
  const std::string huge(256 * 1024, 'H');
  // Strings with a zero inside need their length spelled out or they would end there: "Odd", zero,
  // "hidden" is 3 + 1 + 6 = 10, and "instance", zero, "Odd" is 8 + 1 + 3 = 12. As 12 is a multiple
  // of 4, X adds no padding that could pass for a final zero. A name over the cap is not found
  // even by its first 1024 characters. The UTF-8 literal is split because a hex escape would
  // otherwise take in the following "e".
  const Case cases[] = {
      {"name with no zero byte",
       {{XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, "Odd name"}},
       false,
       {{L"", L"Odd name", true}}},
      {"name with a zero inside",
       {{XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::string("Odd\0hidden", 10)}},
       false,
       {{L"", L"Odd", true}, {L"", L"Oddhidden", false}}},
      {"_NET_WM_NAME of the wrong type",
       {{net_wm_name, XCB_ATOM_STRING, 8, "Wrong type"},
        {XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, "Right type"}},
       false,
       {{L"", L"Right type", true}, {L"", L"Wrong type", false}}},
      {"_NET_WM_NAME of the wrong format",
       {{net_wm_name, utf8, 16, "Wide"}, {XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, "Narrow"}},
       false,
       {{L"", L"Narrow", true}, {L"", L"Wide", false}}},
      {"name over the cap",
       {{XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, over_cap}},
       false,
       {{L"", std::wstring(1024, L'N'), false}, {L"", std::wstring(1025, L'N'), false}}},
      {"name at the cap",
       {{XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, at_cap}},
       false,
       {{L"", std::wstring(1024, L'M'), true}}},
      {"huge name",
       {{XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, huge}},
       false,
       {{L"", std::wstring(1024, L'H'), false}}},
      {"Latin-1 name",
       {{XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, "Caf\xE9"}},
       false,
       {{L"", L"Caf\u00E9", true}}},
      {"UTF-8 name",
       {{net_wm_name, utf8, 8,
         "Stra\xC3\x9F"
         "e"}},
       false,
       {{L"", L"Stra\u00DFe", true}}},
      {"class with no final zero, length a multiple of 4",
       {{XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, std::string("instance\0Odd", 12)}},
       true,
       {{L"Odd", L"", true}}},
      {"class with no zero at all",
       {{XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, "OnlyInstance"}},
       true,
       {{L"OnlyInstance", L"", false}}},
      {"class of the wrong type",
       {{XCB_ATOM_WM_CLASS, XCB_ATOM_INTEGER, 32, std::string("i\0Int\0\0\0", 8)}},
       true,
       {{L"Int", L"", false}}},
  };
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(odd)).data;
  std::vector<xcb_window_t> windows;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const xcb_window_t window = xcb_generate_id(odd);
    xcb_create_window(odd, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    std::vector<Property> properties = c.properties;
    const std::string anchor = "Anchor " + std::to_string(i);
    // The anchor goes into whichever property the case leaves alone, so it never replaces the odd
    // one.
    if (c.anchored_by_title) {
      properties.push_back({XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, anchor});
    } else {
      // WM_CLASS holds the instance and the class, each ended by a zero; for case 0 the class is
      // "Anchor 0".
      properties.push_back(
          {XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, "odd" + std::string(1, '\0') + anchor + '\0'});
    }
    for (const Property& p : properties) {
      // X counts a property's length in units, not bytes: the 8 bytes of format 32 are sent as 2,
      // and "Wide" at format 16 as 2.
      const std::uint32_t unit = p.format / 8;
      xcb_change_property(odd, XCB_PROP_MODE_REPLACE, window, p.name, p.type, p.format,
                          static_cast<std::uint32_t>(p.bytes.size() / unit), p.bytes.data());
    }
    // Mapped only after its properties are set, so they are already there when the window manager
    // takes the window on.
    xcb_map_window(odd, window);
    windows.push_back(window);
  }
  // xcb buffers requests and nothing below waits for a reply on this connection; unflushed, the
  // windows might never reach the server.
  xcb_flush(odd);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::wstring anchor = L"Anchor " + std::to_wstring(i);
    HWND found = nullptr;
    // Finding the anchor first gives the lookups that expect nothing their meaning: the window is
    // known, so a miss is due to its odd property.
    ASSERT_TRUE(session_.WaitUntil([&] {
      found = c.anchored_by_title ? FindWindowW(nullptr, anchor.c_str())
                                  : FindWindowW(anchor.c_str(), nullptr);
      return found != nullptr;
    })) << "the window was never found by its plain property";
    for (const Lookup& lookup : c.lookups) {
      // An empty string stands for "not asked for" and is passed as null, which matches any class
      // or title.
      const HWND answer =
          FindWindowW(lookup.class_name.empty() ? nullptr : lookup.class_name.c_str(),
                      lookup.title.empty() ? nullptr : lookup.title.c_str());
      EXPECT_EQ(answer, lookup.finds_it ? found : nullptr)
          << (lookup.class_name.empty() ? "by title" : "by class");
    }
  }
  xcb_disconnect(odd);
}

}  // namespace
}  // namespace desktop_test
