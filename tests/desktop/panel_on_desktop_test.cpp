// The real `panel` program on an X11 desktop (Xvfb and openbox) beside a real other program
// titled "Atlan": what the screen shows is read back from the X server's root window, what
// the panel sends to the simulated box from its packet log. The demo keys reach the panel
// from anywhere on the display, so they stand for the factory side's key codes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "desktop/desktop_session.h"
#include "desktop/packet_log.h"

namespace desktop_test {
namespace {

constexpr std::uint32_t kNavigationColour = 0x1A6E30;
constexpr char kPanelTitle[] = "Q0_VER120";
constexpr Packet kNavigationInFront{0xA5, 0xE3, 0x30, 0, 0, 0, 0, 0, 0, 0x02, 0xB8, 0x30};
constexpr Packet kNavigationNotInFront{0xA5, 0xE3, 0x30, 0, 0, 0, 0, 0, 0, 0x02, 0x88, 0x30};
constexpr Packet kZoomOutWithNavigationInFront{0xA5, 0xE3, 0x30, 0,    0,    0,
                                               0,    0,    0,    0x02, 0x08, 0x30};
constexpr Packet kPreset3Press{0xA5, 0xE3, 0x30, 0, 0, 0, 0x10, 0x10, 0, 0, 0, 0};
const DesktopSession::Rect kFullPanel{0, 0, 800, 480};
const DesktopSession::Rect kStrip{240, 0, 320, 59};

// The processes that show message boxes on `display`: the message-box program and what it
// forked to show the box (the same program image, so the same command line).
std::vector<pid_t> MessageBoxProcesses(const std::string& display) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string program;
    std::getline(cmdline, program, '\0');
    if (!program.ends_with("/panel-message-box")) continue;
    std::ifstream environment(entry.path() / "environ");
    std::string variable;
    while (std::getline(environment, variable, '\0')) {
      if (variable == "DISPLAY=" + display) found.push_back(std::stoi(name));
    }
  }
  return found;
}

// What a process has open beyond stdin, stdout and stderr, as the kernel names it (a path,
// "socket:[inode]", "pipe:[inode]"); system files, which any program may open itself, aside.
std::set<std::string> OpenFiles(pid_t pid) {
  std::set<std::string> files;
  const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (std::stoi(entry.path().filename().string()) <= 2) continue;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    const std::string name = target.string();
    const bool system_file = name.starts_with("/dev/") || name.starts_with("/usr/");
    if (!error && !system_file) files.insert(name);
  }
  return files;
}

class PanelOnDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << session_.error();
    navigation_ = session_.StartStandIn("Atlan", kNavigationColour, "NavigationStandIn");
    navigation_window_ = session_.WaitForClient("Atlan");
    ASSERT_NE(navigation_window_, XCB_NONE) << navigation_.Stderr();
    ASSERT_TRUE(session_.WaitUntil([&] { return RootPixel(400, 240) == kNavigationColour; }))
        << "the navigation stand-in is not on the screen";
    card_ =
        std::filesystem::temp_directory_path() / ("panel-desktop-card-" + std::to_string(getpid()));
    std::filesystem::create_directories(card_);
    packet_log_ = (card_ / "packets.txt").string();
  }
  void TearDown() override {
    panel_ = Process();
    std::filesystem::remove_all(card_);
  }

  std::map<std::string, std::string> PanelEnvironment() const {
    return {{"PANEL_INSTANCE_NAMESPACE", "panel-desktop-" + std::to_string(getpid())}};
  }
  std::vector<std::string> PanelArguments() const {
    return {PANEL_BINARY, "--no-demo-show", "--storage-card", (card_ / "card").string()};
  }

  // Starts the panel and waits for the third status packet: its window exists, its keys are
  // taken, timer 1 has looked for the "Atlan" window, and it queues no more status packets.
  // The box's queue holds two packets and the hidden panel polls every 300 ms, so a key's
  // reply right after start could find it full and be dropped (as the unit would).
  void StartPanel(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = PanelArguments();
    args.insert(args.end(), {"--packet-log", packet_log_});
    args.insert(args.end(), options.begin(), options.end());
    panel_ = session_.Start(args, PanelEnvironment());
    ASSERT_TRUE(session_.WaitUntil([&] { return SentThreeStatusPackets(packet_log_); }))
        << "the panel did not send its three status packets\n"
        << panel_.Stderr();
  }

  bool WaitForPacket(const std::function<bool(const Packet&)>& matches, std::size_t from = 0) {
    return session_.WaitUntil([&] {
      const std::vector<Packet> packets = ReadPackets(packet_log_);
      for (std::size_t i = from; i < packets.size(); ++i) {
        if (matches(packets[i])) return true;
      }
      return false;
    });
  }
  bool WaitForPacket(const Packet& wanted, std::size_t from = 0) {
    return WaitForPacket([&](const Packet& p) { return p == wanted; }, from);
  }

  std::uint32_t RootPixel(int x, int y) { return session_.RootPixel(x, y); }

  // The panel's native window, once the window manager manages it.
  xcb_window_t PanelWindow() { return session_.ClientTitled(kPanelTitle); }

  // Shows the panel with key 0x53 and waits until it is on screen, full size and in front.
  void ShowPanel() {
    session_.TypeKey('s');
    xcb_window_t window = XCB_NONE;
    ASSERT_TRUE(session_.WaitUntil([&] {
      window = PanelWindow();
      return window != XCB_NONE && session_.IsViewable(window) &&
             session_.RectOf(window) == kFullPanel && RootPixel(400, 240) != kNavigationColour;
    })) << "the panel did not appear over the navigation program";
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == window; }))
        << "the panel did not become the active window";
    ASSERT_TRUE(session_.WaitUntil([&] { return session_.IsKeptAbove(window); }))
        << "the panel is not kept above other programs";
    panel_window_ = window;
  }

  DesktopSession session_;
  Process navigation_;
  xcb_window_t navigation_window_ = XCB_NONE;
  std::filesystem::path card_;
  std::string packet_log_;
  Process panel_;
  xcb_window_t panel_window_ = XCB_NONE;
};

TEST_F(PanelOnDesktopTest, HiddenUntilAskedThenAboveTheOtherProgramAsPanelAndStrip) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  // Nothing of the panel is on screen before the unit asks for it.
  EXPECT_EQ(PanelWindow(), static_cast<xcb_window_t>(XCB_NONE));
  // (The stand-in's window has a title bar at the top.)
  for (const auto& [x, y] : {std::pair{2, 100}, {400, 240}, {797, 477}, {400, 300}}) {
    EXPECT_EQ(RootPixel(x, y), kNavigationColour) << x << ", " << y;
  }

  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  for (const auto& [x, y] : {std::pair{2, 2}, {400, 30}, {797, 477}, {350, 320}}) {
    EXPECT_NE(RootPixel(x, y), kNavigationColour) << x << ", " << y;
  }

  session_.TypeKey('m');  // 0x83 in front: the strip
  EXPECT_TRUE(session_.WaitUntil([&] {
    return session_.RectOf(panel_window_) == kStrip && RootPixel(400, 240) == kNavigationColour;
  })) << "no 320 x 59 strip at (240, 0) over the navigation program";
  EXPECT_NE(RootPixel(400, 30), kNavigationColour);
  for (const auto& [x, y] : {std::pair{239, 30}, {560, 30}, {400, 59}, {400, 400}}) {
    EXPECT_EQ(RootPixel(x, y), kNavigationColour) << x << ", " << y;
  }

  session_.TypeKey('x');  // 0x3A in front: blank and hide
  EXPECT_TRUE(session_.WaitUntil([&] {
    return !session_.IsViewable(panel_window_) && RootPixel(400, 30) == kNavigationColour;
  })) << "hiding the panel did not uncover the navigation program";
}

TEST_F(PanelOnDesktopTest, KeysSeeTheNavigationProgramInFrontAndThePanelTakesTheFrontBack) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  session_.Activate(navigation_window_);
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == navigation_window_; }));
  // The panel stays on top while it is topmost, though the other program is active.
  EXPECT_NE(RootPixel(400, 240), kNavigationColour);

  session_.TypeKey('n');  // 0x56
  EXPECT_TRUE(WaitForPacket(kNavigationInFront)) << "0x56 did not see the navigation in front";
  session_.TypeKey('3');  // 0x34
  EXPECT_TRUE(WaitForPacket(kZoomOutWithNavigationInFront));
  EXPECT_TRUE(session_.IsViewable(panel_window_)) << "0x56 hides the panel only when in front";

  session_.TypeKey('s');  // 0x53: the panel takes the front back
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == panel_window_; }))
      << "0x53 did not make the panel the active window";
  session_.TypeKey('m');  // 0x83 now acts: the panel is in front
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.RectOf(panel_window_) == kStrip; }));
}

// The navigation program of another name, named by --navigation-window; the program titled
// "Atlan" is then just another program.
TEST_F(PanelOnDesktopTest, NavigationWindowOptionNamesTheNavigationProgramByTitleOrByClass) {
  Process maps = session_.StartStandIn("Maps", 0x304878, "MapsClass");
  const xcb_window_t maps_window = session_.WaitForClient("Maps");
  ASSERT_NE(maps_window, static_cast<xcb_window_t>(XCB_NONE)) << maps.Stderr();
  for (const char* named : {"Maps", "class=MapsClass"}) {
    SCOPED_TRACE(named);
    std::filesystem::remove(packet_log_);
    ASSERT_NO_FATAL_FAILURE(StartPanel({"--navigation-window", named}));
    for (const auto& [window, reply] : {std::pair{maps_window, kNavigationInFront},
                                        {navigation_window_, kNavigationNotInFront},
                                        {maps_window, kNavigationInFront}}) {
      session_.Activate(window);
      ASSERT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == window; }));
      const std::size_t from = ReadPackets(packet_log_).size();
      session_.TypeKey('n');  // 0x56
      EXPECT_TRUE(WaitForPacket(reply, from))
          << (window == maps_window ? "Maps" : "Atlan") << " active: 0x56 did not answer "
          << std::hex << int{reply[10]};
    }
    panel_ = Process();
  }
}

// A navigation program that never takes the keyboard focus is never the active window; alone
// on top it is still the one in front.
TEST_F(PanelOnDesktopTest, NavigationProgramThatTakesNoFocusIsInFrontWhenOnTop) {
  // The program that takes no focus replaces the fixture's navigation program, which is active.
  // It starts first: a program started after that one ended could get its window id again,
  // which openbox still names as the active window.
  const std::size_t clients_before = session_.Clients().size();
  Process touch_only =
      session_.StartStandIn("Atlan", kNavigationColour, "NavigationStandIn", {"--no-focus"});
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.Clients().size() > clients_before; }))
      << touch_only.Stderr();
  navigation_ = Process();
  ASSERT_TRUE(session_.WaitUntil([&] {
    const std::vector<xcb_window_t> clients = session_.Clients();
    return std::find(clients.begin(), clients.end(), navigation_window_) == clients.end();
  }));
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  // No client is active (openbox goes on naming the window that was, though it has gone).
  const std::vector<xcb_window_t> clients = session_.Clients();
  ASSERT_EQ(std::find(clients.begin(), clients.end(), session_.ActiveWindow()), clients.end())
      << "the window manager made \"" << session_.TitleOf(session_.ActiveWindow()) << "\" active";

  session_.TypeKey('n');  // 0x56
  EXPECT_TRUE(WaitForPacket(kNavigationInFront)) << "alone on top, it is not in front";

  // Another program over it, active: the navigation program is no longer in front.
  Process other = session_.StartStandIn("Other", 0x6E1A30);
  const xcb_window_t other_window = session_.WaitForClient("Other");
  ASSERT_NE(other_window, static_cast<xcb_window_t>(XCB_NONE));
  session_.Activate(other_window);
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == other_window; }));
  const std::size_t from = ReadPackets(packet_log_).size();
  session_.TypeKey('n');
  EXPECT_TRUE(WaitForPacket(kNavigationNotInFront, from));
}

TEST_F(PanelOnDesktopTest, PressWhoseWindowHidesBeforeTheLiftIsLiftedAndRepeatsNoMore) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  session_.Press(350, 320);  // preset 3, held
  ASSERT_TRUE(WaitForPacket(kPreset3Press)) << "the press did not reach the panel";
  session_.TypeKey('x');  // 0x3A under the finger: blank and hide
  ASSERT_TRUE(session_.WaitUntil([&] { return RootPixel(350, 320) == kNavigationColour; }))
      << "the panel did not hide under the finger";

  const std::size_t lifted = ReadPackets(packet_log_).size();
  session_.Release(350, 320);  // over the navigation program now
  EXPECT_TRUE(session_.WaitUntil([&] { return !session_.IsViewable(panel_window_); }))
      << "the hidden panel's window stayed after the release";
  // The release reached the panel: its press no longer repeats at the unit. Two key replies
  // typed one after the other mark a stretch longer than a repeat (hidden, each takes a 300 ms
  // poll; a held press repeats every 270 ms) with no press in it. While hidden, repeats and
  // the status packets that a hide brings back can fill the two-packet queue, which drops what
  // comes then: so the release packet itself is not looked for, and a key whose reply was
  // dropped is typed again.
  const auto wait_for = [&](const std::function<bool()>& condition) {
    return session_.WaitUntil(condition, std::chrono::seconds(3));
  };
  // 0x56 sees the navigation program in front; 0x34 after it answers so.
  const std::optional<std::size_t> first_mark =
      TypeMark([&] { session_.TypeKey('n'); }, wait_for, packet_log_, kNavigationInFront, lifted);
  ASSERT_TRUE(first_mark) << "no reply to the key n";
  const std::optional<std::size_t> second_mark =
      TypeMark([&] { session_.TypeKey('3'); }, wait_for, packet_log_, kZoomOutWithNavigationInFront,
               *first_mark);
  ASSERT_TRUE(second_mark) << "no reply to the key 3";
  const std::vector<Packet> packets = ReadPackets(packet_log_);
  ASSERT_LE(*second_mark, packets.size());
  EXPECT_EQ(std::count(packets.begin() + static_cast<std::ptrdiff_t>(*first_mark),
                       packets.begin() + static_cast<std::ptrdiff_t>(*second_mark), kPreset3Press),
            0);
}

TEST_F(PanelOnDesktopTest, SecondCopyBringsTheFirstForward) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  session_.Activate(navigation_window_);
  ASSERT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == navigation_window_; }));

  Process second = session_.Start(PanelArguments(), PanelEnvironment());
  EXPECT_EQ(second.WaitForExit(std::chrono::seconds(10)), 0) << second.Stderr();
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.ActiveWindow() == panel_window_; }))
      << "the first copy did not come forward";
}

TEST_F(PanelOnDesktopTest, LosingTheXServerEndsThePanelInOrderWithOneLineAndExitCodeOne) {
  ASSERT_NO_FATAL_FAILURE(StartPanel());
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  session_.KillServer();
  // The line comes from the end of the program's normal quit path, after the app ended.
  EXPECT_EQ(panel_.WaitForExit(kWaitLimit), 1) << panel_.Stderr();
  const std::string output = panel_.Stderr();
  const std::string line = "panel: lost the X display \"" + session_.display() + "\"\n";
  const std::size_t at = output.find(line);
  EXPECT_NE(at, std::string::npos) << output;
  EXPECT_EQ(output.find("lost", at + line.size()), std::string::npos) << output;
}

TEST_F(PanelOnDesktopTest, MessageBoxIsAProgramOfItsOwnThatStopsNothingAndEndsWithThePanel) {
  // A skin bitmap that fails to load brings the app's box.
  ASSERT_NO_FATAL_FAILURE(StartPanel({"--missing-bitmap", "218"}));
  ASSERT_NE(session_.WaitForClient("Error"), static_cast<xcb_window_t>(XCB_NONE))
      << panel_.Stderr();
  // The screen and the keys go on while the box is up.
  ASSERT_NO_FATAL_FAILURE(ShowPanel());
  EXPECT_NE(session_.ClientTitled("Error"), static_cast<xcb_window_t>(XCB_NONE));

  // The box's processes hold nothing the panel has open (its single-instance socket, lock).
  const std::vector<pid_t> box_processes = MessageBoxProcesses(session_.display());
  ASSERT_FALSE(box_processes.empty());
  const std::set<std::string> panel_files = OpenFiles(panel_.pid());
  ASSERT_FALSE(panel_files.empty());
  for (const pid_t pid : box_processes) {
    for (const std::string& file : OpenFiles(pid)) {
      EXPECT_EQ(panel_files.count(file), 0u) << file << " is open in the box's process " << pid;
    }
  }

  panel_.Signal(SIGTERM);
  EXPECT_EQ(panel_.WaitForExit(kWaitLimit), 0) << panel_.Stderr();
  EXPECT_TRUE(session_.WaitUntil([&] { return session_.ClientTitled("Error") == XCB_NONE; }))
      << "the box outlived the panel";
  EXPECT_TRUE(session_.WaitUntil([&] { return MessageBoxProcesses(session_.display()).empty(); }))
      << "a process of the box outlived the panel";
  // Nothing the box left keeps a new start from running (as the copy already running).
  std::filesystem::remove(packet_log_);
  ASSERT_NO_FATAL_FAILURE(StartPanel());
}

TEST(PanelWithoutDisplayTest, UnreachableDisplaySaysSoInOneLineAndRunsHeadless) {
  const std::filesystem::path card =
      std::filesystem::temp_directory_path() / ("panel-unreachable-" + std::to_string(getpid()));
  // No server listens on this display; SDL picks its driver itself.
  Process panel(
      {PANEL_BINARY, "--no-demo-show", "--exit-after", "1000", "--storage-card", card.string()},
      {{"DISPLAY", ":64999"},
       {"SDL_VIDEODRIVER", ""},
       {"PANEL_INSTANCE_NAMESPACE", "panel-unreachable-" + std::to_string(getpid())}});
  EXPECT_EQ(panel.WaitForExit(std::chrono::seconds(10)), 0);
  const std::string output = panel.Stderr();
  const std::size_t line = output.find("cannot open display \":64999\"");
  EXPECT_NE(line, std::string::npos) << output;
  EXPECT_EQ(output.find("cannot open display", line + 1), std::string::npos) << output;
  EXPECT_NE(output.find("running headless"), std::string::npos) << output;
  std::filesystem::remove_all(card);
}

}  // namespace
}  // namespace desktop_test
