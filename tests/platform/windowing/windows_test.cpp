// Window creation, destruction, visibility, z-order, the foreground and lookup.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "support/platform_fixture.h"

namespace {

using ::testing::ElementsAre;

// Gives a second spelling of a handle. Handles are even, as the first test checks, so the lowest
// bit is free to carry a mark.
HWND WithLowBit(HWND hwnd) {
  return reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(hwnd) | 1);
}

// Each test gets a new fixture and so a recorder with no messages yet.
class WindowsTest : public PlatformTest {
 protected:
  RecordingClass windows_{L"Recorder"};
};

TEST_F(WindowsTest, CreateDeliversWmCreateBeforeReturningAndRefusesUnknownClasses) {
  ASSERT_NE(windows_.atom(), 0);
  const HWND hwnd = windows_.Create(L"Panel");
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(hwnd) & 1, 0u);
  // Nothing has pumped messages yet, so WM_CREATE must have been delivered inside Create itself.
  EXPECT_THAT(windows_.Messages(), ElementsAre(WM_CREATE));
  EXPECT_EQ(
      CreateWindowExW(0, L"NoSuchClass", L"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  // The same class twice is refused.
  WNDCLASSW wc{};
  // The fixture's recorder has already registered this name, so the second registration returns 0.
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"Recorder";
  EXPECT_EQ(RegisterClassW(&wc), 0);
}

// The window exists while WM_CREATE runs, so refusing it still brings WM_DESTROY. Afterwards the
// caller has a null handle and the title can no longer be found.
TEST_F(WindowsTest, WmCreateReturningMinusOneRefusesTheWindow) {
  windows_.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_CREATE) return -1;
    return std::nullopt;
  });
  EXPECT_EQ(windows_.Create(L"Refused"), nullptr);
  EXPECT_THAT(windows_.Messages(), ElementsAre(WM_CREATE, WM_DESTROY));
  EXPECT_EQ(FindWindowW(nullptr, L"Refused"), nullptr);
}

TEST_F(WindowsTest, VisibleStyleOrShowingPaintsOnceAndHiddenWindowsDoNotPaint) {
  const HWND shown = windows_.Create(L"Shown", {0, 0, 100, 100}, WS_VISIBLE);
  const HWND hidden = windows_.Create(L"Hidden", {0, 0, 100, 100}, WS_BORDER);
  EXPECT_TRUE(IsWindowVisible(shown));
  EXPECT_FALSE(IsWindowVisible(hidden));
  // Painting waits for the message loop: creating a visible window only makes WM_PAINT due, and
  // this run delivers it.
  host::RunFor(10);
  // DefWindowProcW validates, so one WM_PAINT is enough.
  EXPECT_THAT(windows_.WindowMessages(),
              ElementsAre(std::pair{shown, WM_CREATE}, std::pair{hidden, WM_CREATE},
                          std::pair{shown, WM_PAINT}));
  windows_.Clear();
  // ShowWindow returns whether the window was visible before the call, not whether the call
  // worked.
  EXPECT_FALSE(ShowWindow(hidden, SW_SHOW));  // was hidden
  EXPECT_TRUE(ShowWindow(hidden, SW_SHOW));   // already shown: no new paint
  host::RunFor(10);
  EXPECT_THAT(windows_.WindowMessages(), ElementsAre(std::pair{hidden, WM_PAINT}));
}

TEST_F(WindowsTest, DestroyWindowSendsWmDestroyAndForgetsTheHandle) {
  // Visible and with a timer running, so a paint and a tick are both outstanding when the window
  // is destroyed; neither may arrive later.
  const HWND hwnd = windows_.Create(L"Doomed", {0, 0, 10, 10}, WS_VISIBLE);
  SetTimer(hwnd, 1, 100, nullptr);
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_THAT(windows_.Messages(), ElementsAre(WM_CREATE, WM_DESTROY));
  // Stale handles are simply unknown.
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(DestroyWindow(hwnd));
  // Each call reports an unknown window in its own way: SetTimer and SendMessageW return 0,
  // PostMessageW returns false.
  EXPECT_EQ(SetTimer(hwnd, 1, 100, nullptr), 0u);
  EXPECT_EQ(SendMessageW(hwnd, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  host::RunFor(500);  // no paint, no timer
  EXPECT_THAT(windows_.Messages(), ElementsAre(WM_CREATE, WM_DESTROY));
}

// New windows go on top, so the order starts as c, b, a, and taking the foreground lifts a to the
// top. Each hide then passes the foreground to the next visible window below: a to c, c to b, and
// from b to none.
TEST_F(WindowsTest, ForegroundPassesDownTheZOrderWhenTheForegroundWindowHides) {
  const HWND a = windows_.Create(L"A", {0, 0, 10, 10}, WS_VISIBLE);
  const HWND b = windows_.Create(L"B", {0, 0, 10, 10}, WS_VISIBLE);
  const HWND c = windows_.Create(L"C", {0, 0, 10, 10}, WS_VISIBLE);
  // Showing and creating never take the foreground.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  ASSERT_TRUE(SetForegroundWindow(a));  // z-order now a, c, b
  EXPECT_EQ(GetForegroundWindow(), a);
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), c);
  ShowWindow(c, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), b);
  ShowWindow(b, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  // With no foreground window left, neither showing a window nor making one topmost fills the gap;
  // it takes SetForegroundWindow.
  ShowWindow(a, SW_SHOW);
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 10, 10, SWP_SHOWWINDOW);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST_F(WindowsTest, SetForegroundWindowAcceptsTheHandleWithItsLowBitSet) {
  const HWND a = windows_.Create(L"A", {0, 0, 10, 10}, WS_VISIBLE);
  ASSERT_TRUE(SetForegroundWindow(WithLowBit(a)));
  EXPECT_EQ(GetForegroundWindow(), a);
  DestroyWindow(a);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  // The mark does not hide that the window is gone: the marked handle is as unknown as the plain
  // one.
  EXPECT_FALSE(SetForegroundWindow(WithLowBit(a)));
}

TEST_F(WindowsTest, DestroyingTheForegroundWindowPassesTheForegroundOn) {
  // Created first, so it lies under front and is next in line when front is destroyed.
  const HWND below = windows_.Create(L"Below", {0, 0, 10, 10}, WS_VISIBLE);
  const HWND front = windows_.Create(L"Front", {0, 0, 10, 10}, WS_VISIBLE);
  SetForegroundWindow(front);
  DestroyWindow(front);
  EXPECT_EQ(GetForegroundWindow(), below);
}

// A null class or title matches anything, and when both are given both must match. So class
// "Recorder" with title "Atlan" finds nothing, although each of them alone fits some window.
TEST_F(WindowsTest, FindWindowMatchesClassAndTitleEitherOfWhichMayBeMissing) {
  const HWND panel = windows_.Create(L"Q0", {0, 0, 10, 10});
  const HWND other = windows_.Create(L"Other", {0, 0, 10, 10});
  // A window of another program; lookups find it just as they find the app's own.
  const HWND navigation =
      host::CreateForeignWindow(L"NaviClass", L"Atlan", {0, 0, 800, 480}, RGB(0, 0, 255));
  struct Case {
    const wchar_t* class_name;
    const wchar_t* title;
    HWND expected;
  };
  const Case cases[] = {
      {nullptr, L"Atlan", navigation}, {L"NaviClass", nullptr, navigation},
      {L"Recorder", L"Q0", panel},     {L"Recorder", L"Other", other},
      {nullptr, L"Q0", panel},         {L"Recorder", L"Atlan", nullptr},
      {nullptr, L"Nothing", nullptr},  {L"Unregistered", nullptr, nullptr},
      {L"NaviClass", L"Q0", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindWindowW(c.class_name, c.title), c.expected)
        << (c.class_name ? "class set" : "no class") << ", title " << (c.title ? "set" : "missing");
  }
}

// The app asks for its navigation program by the title "Atlan" alone; the options may name
// another program for that title, by its title or its class. Other lookups are left as they
// are.
TEST(WindowAliasTest, AnswersTheAppsLookupForAtlanWithTheWindowItNames) {
  struct Case {
    // False covers two outcomes, told apart below: "Atlan" finds the window of that title, while
    // the app id matches no window and gives null.
    const char* option;
    bool finds_maps;  // else: the window titled "Atlan"
  };
  // A bare word is read as a title, so "Maps" and "title=Maps" ask for the same window.
  for (const Case& c : {Case{"Atlan", false}, Case{"Maps", true}, Case{"class=MapsClass", true},
                        Case{"title=Maps", true}, Case{"app-id=org.maps", false}}) {
    SCOPED_TRACE(c.option);
    host::Options options = VirtualClockOptions();
    std::string error;
    WindowQuery navigation;
    ASSERT_TRUE(ParseWindowQuery(c.option, &navigation, &error)) << error;
    // The alias applies to a lookup by title alone. With "Maps" as the option, asking for "Atlan"
    // without a class returns the maps window, while class "NaviClass" with "Atlan" still returns
    // the navigation window.
    options.window_aliases = {{"Atlan", navigation}};
    host::Platform platform(options);
    const HWND atlan =
        host::CreateForeignWindow(L"NaviClass", L"Atlan", {0, 0, 800, 480}, RGB(0, 0, 255));
    const HWND maps =
        host::CreateForeignWindow(L"MapsClass", L"Maps", {0, 0, 800, 480}, RGB(0, 255, 0));
    // An alias that names an app id does not fall back to the window titled "Atlan": the lookup
    // comes back empty.
    const bool by_atlan = navigation == WindowQuery::Titled("Atlan");
    // No window has an app id here.
    const HWND expected = c.finds_maps ? maps : by_atlan ? atlan : nullptr;
    EXPECT_EQ(FindWindowW(nullptr, L"Atlan"), expected);
    EXPECT_EQ(FindWindowW(nullptr, L"Maps"), maps) << "other lookups are as asked";
    EXPECT_EQ(FindWindowW(L"NaviClass", L"Atlan"), atlan) << "a class given: as asked";
  }
}

TEST_F(WindowsTest, SetWindowPosMovesResizesAndPutsTheWindowInTheTopmostBand) {
  const HWND hwnd = windows_.Create(L"Strip", {0, 0, 800, 480});
  ASSERT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 240, 0, 320, 59, SWP_SHOWWINDOW));
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(hwnd, &rect));
  EXPECT_EQ(rect.left, 240);
  EXPECT_EQ(rect.top, 0);
  // The call takes a width and a height, the rectangle holds edges: 240 + 320 = 560.
  EXPECT_EQ(rect.right, 560);
  EXPECT_EQ(rect.bottom, 59);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // A window created later still stays below the topmost band.
  const HWND later = windows_.Create(L"Later", {0, 0, 800, 480}, WS_VISIBLE);
  // With neither class nor title every window matches, so this returns the highest one in the
  // z-order.
  EXPECT_EQ(FindWindowW(nullptr, nullptr), hwnd);
  // Taking the foreground raises a window within its own band only, so later stays under the
  // topmost one.
  SetForegroundWindow(later);
  EXPECT_EQ(FindWindowW(nullptr, nullptr), hwnd);
  // SWP_NOMOVE and SWP_NOSIZE keep those.
  SetWindowPos(hwnd, HWND_TOPMOST, 5, 5, 1, 1, SWP_NOMOVE | SWP_NOSIZE);
  ASSERT_TRUE(GetWindowRect(hwnd, &rect));
  EXPECT_EQ(rect.left, 240);
  EXPECT_EQ(rect.right, 560);
}

TEST_F(WindowsTest, UserDataIsKeptPerWindowAndOtherIndexesAreRefused) {
  const HWND a = windows_.Create(L"A");
  const HWND b = windows_.Create(L"B");
  // The recorder keeps itself in the user data.
  const LONG_PTR recorder = GetWindowLongPtrW(a, GWLP_USERDATA);
  // Returns the value it replaces, here the recorder's pointer.
  EXPECT_EQ(SetWindowLongPtrW(a, GWLP_USERDATA, 42), recorder);
  EXPECT_EQ(GetWindowLongPtrW(a, GWLP_USERDATA), 42);
  EXPECT_EQ(GetWindowLongPtrW(b, GWLP_USERDATA), recorder);
  // A refused index returns 0 and stores nothing, so reading it back gives 0 and not 7.
  EXPECT_EQ(SetWindowLongPtrW(a, -4, 7), 0);
  EXPECT_EQ(GetWindowLongPtrW(a, -4), 0);
  // 42 is not a recorder, so the pointer goes back before the window gets further messages.
  SetWindowLongPtrW(a, GWLP_USERDATA, recorder);
}

TEST_F(WindowsTest, RequestQuitClosesTheAppsWindowsButNotOtherPrograms) {
  const HWND main = windows_.Create(L"Main", {0, 0, 800, 480}, WS_VISIBLE);
  const HWND navigation =
      host::CreateForeignWindow(L"NaviClass", L"Atlan", {0, 0, 800, 480}, RGB(0, 0, 255));
  windows_.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The last link of the chain: the quit request brings WM_CLOSE, its default handling destroys
    // the window, and WM_DESTROY posts the exit code that RunFor hands out.
    if (msg == WM_DESTROY) PostQuitMessage(7);
    return std::nullopt;
  });
  host::RequestQuit();
  int code = -1;
  // False means that a quit message ended the run; its code is written to the last argument.
  EXPECT_FALSE(host::RunFor(1000, nullptr, &code));
  EXPECT_EQ(code, 7);
  EXPECT_THAT(windows_.Messages(false), ElementsAre(WM_CREATE, WM_CLOSE, WM_DESTROY));
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_TRUE(IsWindowVisible(navigation));
}

TEST_F(WindowsTest, RequestQuitBeforeTheFirstWindowClosesItOnceItExists) {
  windows_.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return std::nullopt;
  });
  // No window exists to close yet, so the request has to be remembered. Create still returns a
  // window, which gets WM_CREATE first and WM_CLOSE after it.
  host::RequestQuit();
  const HWND main = windows_.Create(L"Main", {0, 0, 800, 480}, WS_VISIBLE);
  int code = -1;
  EXPECT_FALSE(host::RunFor(1000, nullptr, &code));
  EXPECT_EQ(code, 0);
  EXPECT_THAT(windows_.Messages(false), ElementsAre(WM_CREATE, WM_CLOSE, WM_DESTROY));
  EXPECT_FALSE(IsWindowVisible(main));
}

}  // namespace
