/*
 * Runs a private X server with openbox on it, starts programs there, and lets a test look at their
 * windows and send input. Process owns a child and its output file; DesktopSession builds on it,
 * bringing up Xvfb, then its own xcb connection, then openbox, and taking them down in the
 * opposite order. Window queries ask the server anew at each call, and WaitUntil repeats such a
 * query until it holds or time runs out. The queries and input calls need the connection, so a
 * session whose constructor set error_ cannot serve them.
 */
#include "desktop/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace desktop_test {

namespace {

// The longest WaitUntil sleeps between two checks of its condition.
constexpr auto kPollSlice = std::chrono::milliseconds(20);

// The process id keeps parallel test processes apart and the counter keeps calls within one apart.
// Nothing is created here.
std::string TempPath(const std::string& name) {
  static int counter = 0;
  return (std::filesystem::temp_directory_path() / ("panel-desktop-" + std::to_string(getpid()) +
                                                    "-" + std::to_string(counter++) + "-" + name))
      .string();
}

// Starts args[0], looked up in PATH, with this process's environment changed by `env`, where an
// empty value removes the variable. Input comes from /dev/null and both outputs go to output_path.
// A negative pass_as_fd3 passes no extra descriptor. Returns -1 when the program cannot be
// started.
pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::string& output_path, int pass_as_fd3) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Splitting at the first sign keeps later ones in the value: "A=b=c" gives A the value "b=c".
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
  // The pointers lead into env_text, so it must be complete before they are taken: growing it
  // later could move the strings.
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = args;
  std::vector<char*> argv;
  for (std::string& arg : arg_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // This has to follow the opening of 1, so that both outputs share one file position and do not
  // overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The copy made by dup2 loses close-on-exec, so the child keeps fd 3 although the parent's pipe
  // ends close on exec.
  if (pass_as_fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, pass_as_fd3, 3);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

Process::Process(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env)
    : stderr_path_(TempPath("output")) {
  pid_ = Spawn(args, env, stderr_path_, -1);
}

// Takes over a child that is already running: the result ends it and deletes its output file when
// destroyed.
Process Process::Adopt(pid_t pid, std::string output_path) {
  Process process;
  process.pid_ = pid;
  process.stderr_path_ = std::move(output_path);
  return process;
}

Process::~Process() {
  // A child already waited for must not be signalled, as the system may have given its id to
  // another process.
  if (pid_ > 0 && exit_code_ == -1) {
    kill(pid_, SIGTERM);
    if (WaitForExit(3s) == -1) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be ignored; this wait collects the child so that no zombie stays behind.
      WaitForExit(3s);
    }
  }
  if (!stderr_path_.empty()) std::filesystem::remove(stderr_path_);
}

Process::Process(Process&& other) noexcept { *this = std::move(other); }

// Swapping hands the old child to `other`, whose destructor ends it. Assigning a temporary
// Process() therefore stops the current child by the end of that statement.
Process& Process::operator=(Process&& other) noexcept {
  std::swap(pid_, other.pid_);
  std::swap(exit_code_, other.exit_code_);
  std::swap(stderr_path_, other.stderr_path_);
  return *this;
}

// Returns the exit code, or 128 plus the signal number, so 137 after SIGKILL (9). -1 means still
// running at the deadline, or never started. The code is kept because a child can be collected
// only once.
int Process::WaitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0 || exit_code_ != -1) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    // Checked after waitpid, so even a zero timeout notices a child that has already ended.
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::Signal(int signal) const {
  if (pid_ > 0 && exit_code_ == -1) kill(pid_, signal);
}

// Holds standard output too, since Spawn sends both to this file. It can be read while the child
// runs, and a missing file gives an empty string.
std::string Process::Stderr() const {
  std::ifstream file(stderr_path_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

namespace {

// Whether a display number is free here. Clients try the abstract socket first, and other
// sessions on the machine may share it while their lock files are out of sight, so both count.
bool DisplayNumberFree(int number) {
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
  if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) return false;
  std::ifstream sockets("/proc/net/unix");
  std::string line;
  while (std::getline(sockets, line)) {
    // Abstract sockets are listed with a leading "@". The name must also end the line, or display
    // 30 would seem taken when only X300 is; the 2 counts the space and the "@".
    const std::size_t at = line.rfind(" @" + name);
    if (at != std::string::npos && at + 2 + name.size() == line.size()) return false;
  }
  return true;
}

// Starts Xvfb on a free display with a screen of `size` ("800x480"); the display name, or empty.
std::string StartServer(Process* server, const std::string& size) {
  // Far from the numbers people and other tests pick, spread by process.
  const int first = 300 + static_cast<int>(getpid() % 500) * 5;
  // Tries up to 40 numbers. Process 1234 starts at 300 + 234 * 5 = 1470 and goes no further than
  // 1509.
  for (int number = first; number < first + 40; ++number) {
    if (!DisplayNumberFree(number)) continue;
    // Xvfb writes the display number to fd 3 once it accepts connections.
    int pipe_ends[2];
    // Close-on-exec keeps both ends out of other children; the server gets its end as fd 3 alone.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return "";
    const std::string output = TempPath("xvfb");
    const pid_t pid = Spawn({"Xvfb", ":" + std::to_string(number), "-displayfd", "3", "-screen",
                             "0", size + "x24", "-nolisten", "tcp", "-noreset"},
                            {}, output, pipe_ends[1]);
    // With this copy left open, a server that dies would never show as end of file in the read
    // below.
    close(pipe_ends[1]);
    if (pid <= 0) {
      close(pipe_ends[0]);
      return "";
    }
    *server = Process::Adopt(pid, output);
    std::string written;
    pollfd ready{pipe_ends[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The number may come in pieces, so text is gathered until its newline, for ten seconds at
    // most.
    while (written.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&ready, 1, 100) > 0) {
        char buffer[16];
        const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got <= 0) break;  // the server ended: the number was taken after all
        written.append(buffer, static_cast<std::size_t>(got));
      }
    }
    close(pipe_ends[0]);
    // Without the newline the server is not ready; the empty Process then stops it and the next
    // number is tried.
    if (written.find('\n') != std::string::npos) return ":" + std::to_string(number);
    *server = Process();
  }
  return "";
}

}  // namespace

DesktopSession::DesktopSession(int width, int height) : runtime_dir_(TempPath("runtime")) {
  std::filesystem::create_directories(runtime_dir_);
  display_ = StartServer(&server_, std::to_string(width) + "x" + std::to_string(height));
  if (display_.empty()) {
    error_ = "Xvfb did not start on any free display";
    return;
  }

  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display_.c_str(), &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    // xcb_connect returns an object even when it fails, and that must be released too.
    xcb_disconnect(connection);
    error_ = "cannot connect to " + display_;
    return;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  root_ = screens.data->root;
  // Property changes on the root include openbox's updates of the client list, and they wake
  // WaitUntil before its slice is over.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &mask);
  // The EWMH calls below, Clients() among them, need these atoms, so they are fetched before
  // openbox is started.
  xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection, &ewmh_), nullptr);
  connection_ = connection;

  // The user's own openbox settings stay out; its font cache is shared (a fresh one takes
  // seconds to build).
  window_manager_ = Start({"openbox", "--sm-disable"}, {{"XDG_CONFIG_HOME", runtime_dir_}});
  // Openbox names its check window early in its start-up, and a window mapped before it
  // redirects the root's children is never managed. So a probe window is mapped again and
  // again until openbox lists it as a client.
  const xcb_window_t probe = xcb_generate_id(connection_);
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  int checks = 0;
  bool managed = WaitUntil(
      [&] {
        for (const xcb_window_t client : Clients()) {
          if (client == probe) return true;
        }
        if (checks++ % 25 == 0) {  // every half second or so
          // Mapping a window that is already mapped sends openbox no request, so it is unmapped
          // first.
          xcb_unmap_window(connection_, probe);
          xcb_map_window(connection_, probe);
          xcb_flush(connection_);
        }
        return false;
      },
      30s);
  xcb_destroy_window(connection_, probe);
  // Waits until openbox has dropped the probe too, so that a test's first Clients() does not list
  // it. The query inside also sends the buffered destroy request.
  managed = managed && WaitUntil([&] {
              for (const xcb_window_t client : Clients()) {
                if (client == probe) return false;
              }
              return true;
            });
  if (!managed) {
    error_ = "openbox did not take the screen: " + window_manager_.Stderr();
    xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(connection_);
    // Keeps the destructor from releasing the connection and the atoms a second time.
    connection_ = nullptr;
  }
}

DesktopSession::~DesktopSession() {
  if (connection_ != nullptr) {
    xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(connection_);
  }
  // Openbox ends before its server, and the folder goes last because openbox has it as its
  // configuration home.
  window_manager_ = Process();
  server_ = Process();
  std::filesystem::remove_all(runtime_dir_);
}

std::map<std::string, std::string> DesktopSession::Environment() const {
  return {{"DISPLAY", display_}, {"SDL_VIDEODRIVER", "x11"}};
}

Process DesktopSession::Start(const std::vector<std::string>& args,
                              std::map<std::string, std::string> env) const {
  // emplace leaves existing entries alone, so the caller's values win; an empty DISPLAY from the
  // caller stays empty and Spawn then removes the variable.
  for (const auto& [name, value] : Environment()) env.emplace(name, value);
  return Process(args, env);
}

Process DesktopSession::StartStandIn(const std::string& title, std::uint32_t colour,
                                     const std::string& class_name,
                                     const std::vector<std::string>& options) const {
  // Room for six digits and the terminator: 0xFF becomes "0000FF".
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06X", colour);
  std::vector<std::string> args = {PANEL_STANDIN_BINARY, "--title",  title, "--class",
                                   class_name,           "--colour", hex};
  args.insert(args.end(), options.begin(), options.end());
  return Start(args);
}

void DesktopSession::KillServer() {
  server_.Signal(SIGKILL);
  // Collecting the server here records its exit code, so the later teardown does not signal it
  // again.
  server_.WaitForExit(5s);
}

// The condition is tested before the deadline, so it runs at least once, even with a zero timeout.
// Events are thrown away unread, so a condition has to query the state it wants and cannot wait
// for an event itself.
bool DesktopSession::WaitUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Until the next X event, or a slice for conditions no event announces (pixels, files).
    pollfd event{xcb_get_file_descriptor(connection_), POLLIN, 0};
    // An event that xcb queued while reading a reply no longer makes the descriptor readable, so
    // this wait has to be short.
    poll(&event, 1, static_cast<int>(kPollSlice.count()));
    while (xcb_generic_event_t* pending = xcb_poll_for_event(connection_)) std::free(pending);
  }
}

// The windows openbox manages, from the root's client list. The result is empty both when there
// are none and when the property cannot be read.
std::vector<xcb_window_t> DesktopSession::Clients() {
  std::vector<xcb_window_t> clients;
  xcb_ewmh_get_windows_reply_t list{};
  if (xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, 0), &list, nullptr) !=
      0) {
    // Copied out because the wipe frees the memory the list points into.
    clients.assign(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
  }
  return clients;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME. A window with neither, or
// one already gone, gives an empty string.
std::string DesktopSession::TitleOf(xcb_window_t window) {
  std::string title;
  xcb_ewmh_get_utf8_strings_reply_t name{};
  if (xcb_ewmh_get_wm_name_reply(&ewmh_, xcb_ewmh_get_wm_name(&ewmh_, window), &name, nullptr) !=
      0) {
    // The property's text has no terminator, so its length must be given.
    title.assign(name.strings, name.strings_len);
    xcb_ewmh_get_utf8_strings_reply_wipe(&name);
    return title;
  }
  xcb_icccm_get_text_property_reply_t text{};
  if (xcb_icccm_get_wm_name_reply(connection_, xcb_icccm_get_wm_name(connection_, window), &text,
                                  nullptr) != 0) {
    title.assign(text.name, text.name_len);
    xcb_icccm_get_text_property_reply_wipe(&text);
  }
  return title;
}

xcb_window_t DesktopSession::ClientTitled(const std::string& title) {
  for (const xcb_window_t window : Clients()) {
    if (TitleOf(window) == title) return window;
  }
  return XCB_NONE;
}

xcb_window_t DesktopSession::WaitForClient(const std::string& title,
                                           std::chrono::milliseconds timeout) {
  xcb_window_t found = XCB_NONE;
  // The assignment keeps the last lookup, so a timeout leaves XCB_NONE in `found`.
  WaitUntil([&] { return (found = ClientTitled(title)) != XCB_NONE; }, timeout);
  return found;
}

xcb_window_t DesktopSession::ActiveWindow() {
  xcb_window_t active = XCB_NONE;
  xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, 0), &active, nullptr);
  return active;
}

bool DesktopSession::IsViewable(xcb_window_t window) {
  xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, window), nullptr);
  // Viewable means that the window and all its ancestors are mapped; one hidden behind others
  // still counts. A destroyed window gives no reply and so false.
  const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return viewable;
}

bool DesktopSession::IsKeptAbove(xcb_window_t window) {
  bool above = false;
  xcb_ewmh_get_atoms_reply_t states{};
  if (xcb_ewmh_get_wm_state_reply(&ewmh_, xcb_ewmh_get_wm_state(&ewmh_, window), &states,
                                  nullptr) != 0) {
    for (std::uint32_t i = 0; i < states.atoms_len; ++i) {
      above = above || states.atoms[i] == ewmh_._NET_WM_STATE_ABOVE;
    }
    xcb_ewmh_get_atoms_reply_wipe(&states);
  }
  return above;
}

// The window's place on the screen without its frame, or all zeros if either request fails.
DesktopSession::Rect DesktopSession::RectOf(xcb_window_t window) {
  Rect rect{0, 0, 0, 0};
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
  // The geometry's own x and y are relative to the parent, which may be openbox's frame, so the
  // window's corner is translated to the root's coordinates.
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
  if (geometry != nullptr && origin != nullptr) {
    rect = Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  }
  std::free(geometry);
  std::free(origin);
  return rect;
}

// Asks as a pager would, which window managers treat as the user's own wish. Nothing is awaited
// here, so a caller has to watch ActiveWindow() for the result.
void DesktopSession::Activate(xcb_window_t window) {
  xcb_ewmh_request_change_active_window(&ewmh_, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                        XCB_CURRENT_TIME, XCB_NONE);
  xcb_flush(connection_);
}

// The screen's pixels row by row as 0xRRGGBB, so the bytes 10 20 30 (hex) become 0x302010. An area
// reaching outside the screen makes the server refuse the request, and the result is empty.
std::vector<std::uint32_t> DesktopSession::RootPixels(const Rect& rect) {
  std::vector<std::uint32_t> pixels;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                    static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                    static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height),
                    ~0u),
      nullptr);
  const std::size_t count =
      static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height);
  // Four bytes per pixel: a 10 by 4 area needs at least 160, and a shorter reply is not read.
  if (image != nullptr && xcb_get_image_data_length(image) >= static_cast<int>(count * 4)) {
    const std::uint8_t* bytes = xcb_get_image_data(image);  // B, G, R, unused per pixel
    pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      pixels[i] = (std::uint32_t{bytes[i * 4 + 2]} << 16) | (std::uint32_t{bytes[i * 4 + 1]} << 8) |
                  bytes[i * 4];
    }
  }
  std::free(image);
  return pixels;
}

std::uint32_t DesktopSession::RootPixel(int x, int y) {
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), 1, 1, ~0u),
      nullptr);
  // A failed request also returns 0, the same value as black.
  std::uint32_t pixel = 0;
  if (image != nullptr && xcb_get_image_data_length(image) >= 4) {
    const std::uint8_t* bytes = xcb_get_image_data(image);  // B, G, R, unused
    pixel = (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[0];
  }
  std::free(image);
  return pixel;
}

// The coordinates matter for motion, where a detail of 0 makes them absolute; keys and buttons act
// wherever the pointer is.
void DesktopSession::FakeInput(std::uint8_t type, std::uint8_t detail, int x, int y) {
  xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME, root_,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  // A round trip: the server has taken the input before the test goes on.
  std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void DesktopSession::TypeKey(char key) {
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
  // Printable ASCII characters have their own code as keysym, so 'a' is 0x61. No modifier is
  // pressed along with the key.
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, static_cast<xcb_keysym_t>(key));
  if (codes != nullptr && codes[0] != XCB_NO_SYMBOL) {
    FakeInput(XCB_KEY_PRESS, codes[0], 0, 0);
    FakeInput(XCB_KEY_RELEASE, codes[0], 0, 0);
  }
  std::free(codes);
  xcb_key_symbols_free(symbols);
}

// The pointer moves first because a button event carries no position of its own. Button 1 stays
// down until Release.
void DesktopSession::Press(int x, int y) {
  FakeInput(XCB_MOTION_NOTIFY, 0, x, y);
  FakeInput(XCB_BUTTON_PRESS, 1, 0, 0);
}

void DesktopSession::Release(int x, int y) {
  // With the button still down, moving to a point other than that of Press makes a drag.
  FakeInput(XCB_MOTION_NOTIFY, 0, x, y);
  FakeInput(XCB_BUTTON_RELEASE, 1, 0, 0);
}

}  // namespace desktop_test
