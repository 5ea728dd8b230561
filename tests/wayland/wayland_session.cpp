/*
 * Runs a headless compositor in a runtime folder of its own and steers and observes that desktop
 * from the test's thread. Construction goes from configuration to process, socket, connection and
 * protocol objects; client_ is filled in last, so a set client_ means all of it worked, and
 * otherwise error_ says what did not. Events from the compositor are handled during
 * wl_display_roundtrip, so the mirrored window list is as fresh as the last roundtrip, and queries
 * make one first. Screenshots, output changes and sway commands go through command-line tools,
 * started against the same socket and, where the compositor lives in a Debian root, inside that
 * root.
 */
#include "wayland/wayland_session.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wayland/us_keyboard.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace wayland_test {

namespace {

// The pause between two checks in both polling loops: a change that comes just after a check is
// noticed about 20 ms later.
constexpr auto kPollSlice = std::chrono::milliseconds(20);
// Who runs Debian 12's sway when the tests run as root.
constexpr char kCompositorUser[] = "nobody";
// An empty variable counts as unset, so both fall back to the path built in.
std::string Debian13Root() {
  const char* root = std::getenv("PANEL_DEBIAN13_ROOT");
  return root != nullptr && *root != '\0' ? root : PANEL_DEBIAN13_ROOT_DEFAULT;
}

// In /tmp, which the Debian roots share with the system.
std::string TempPath(const std::string& name) {
  // The process id keeps test processes running side by side apart, the counter keeps the sessions
  // and screenshots of one process apart.
  static int counter = 0;
  return "/tmp/panel-wayland-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         name;
}

// Milliseconds for input events, from a clock that does not jump when the system time is set. The
// cast keeps the low 32 bits, so the value wraps after about 49.7 days.
std::uint32_t NowMs() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

// Letters and digits only for the known compositors, because GoogleTest refuses dots in the names
// of parameterized tests: version 1.10 becomes "Sway110".
const char* NameOf(Compositor compositor) {
  switch (compositor) {
    case Compositor::kSway:
      return "Sway17";
    case Compositor::kSwayDebian13:
      return "Sway110";
    case Compositor::kLabwcDebian13:
      return "Labwc08";
    case Compositor::kWeston:
      return "Weston";
  }
  // Reached only with a value outside the enumerators.
  return "?";
}

// The session's connection, the globals it bound and a mirror of the compositor's window list. The
// listeners hold its raw address, so it must not move: it lives on the heap, and handing it to
// client_ moves just the unique_ptr.
struct WaylandSession::Client {
  // One window with its state in two stages: events fill the pending fields, and the "done" event
  // copies them to title and activated, which the queries read. It is held by unique_ptr because
  // its listener keeps its address while the vector grows.
  struct Window {
    // The way back to the list, needed to remove the window when it closes.
    Client* client = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string pending_title;
    bool pending_activated = false;
    std::string title;
    bool activated = false;
  };

  wl_display* display = nullptr;
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointer_manager = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboard_manager = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevel_manager = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  zwp_virtual_keyboard_v1* keyboard = nullptr;
  std::vector<std::unique_ptr<Window>> windows;

  // The objects are not destroyed one by one: once the connection closes, the compositor drops
  // what this client owned, the virtual pointer and keyboard included.
  ~Client() {
    if (display != nullptr) wl_display_disconnect(display);
  }

  // The first window announced wins when titles are equal. The pointer holds until the next
  // roundtrip, which may handle a close and free the window.
  Window* Find(const std::string& title) {
    for (const auto& window : windows) {
      if (window->title == title) return window.get();
    }
    return nullptr;
  }

  // Binds what the session uses, at version 1, so events added to these protocols later are not
  // sent. A global that is not offered leaves its pointer null, which the constructor checks.
  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
    auto* client = static_cast<Client*>(data);
    const std::string_view offered = interface;
    if (offered == wl_seat_interface.name && client->seat == nullptr) {
      client->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (offered == zwlr_virtual_pointer_manager_v1_interface.name) {
      client->pointer_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (offered == zwp_virtual_keyboard_manager_v1_interface.name) {
      client->keyboard_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (offered == zwlr_foreign_toplevel_manager_v1_interface.name) {
      client->toplevel_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 1));
      // The listener must be in place before the next dispatch: the manager announces the windows
      // that are already open, and events without a listener are lost.
      zwlr_foreign_toplevel_manager_v1_add_listener(client->toplevel_manager, &kManagerListener,
                                                    client);
    }
  }

  static const wl_registry_listener kRegistryListener;
  static const zwlr_foreign_toplevel_manager_v1_listener kManagerListener;
  static const zwlr_foreign_toplevel_handle_v1_listener kWindowListener;

  // A keyboard of the default layout (US), so the compositor's seat has a keyboard.
  bool MakeKeyboard() {
    const KeymapFile keymap = UsKeymap();
    if (keymap.fd < 0) return false;
    // The map has to follow the creation directly, since the protocol treats a key sent before a
    // map as an error.
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap.fd,
                                   keymap.size);
    // libwayland duplicates the descriptor when it queues the request, so this copy can be closed
    // before anything is sent.
    close(keymap.fd);
    return true;
  }
};

const wl_registry_listener WaylandSession::Client::kRegistryListener{
    &WaylandSession::Client::OnGlobal, [](void*, wl_registry*, std::uint32_t) {}};

// Listens on the new handle while still inside the event that brought it, so the title and state
// that follow are caught. Until the first "done" the window is listed with an empty title.
const zwlr_foreign_toplevel_manager_v1_listener WaylandSession::Client::kManagerListener{
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
      auto* client = static_cast<Client*>(data);
      auto window = std::make_unique<Window>();
      window->client = client;
      window->handle = handle;
      zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kWindowListener, window.get());
      client->windows.push_back(std::move(window));
    },
    [](void*, zwlr_foreign_toplevel_manager_v1*) {},
};

// The entries are matched by position, in the protocol's order: title, app id, output enter,
// output leave, state, done, closed, parent.
const zwlr_foreign_toplevel_handle_v1_listener WaylandSession::Client::kWindowListener{
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
      static_cast<Window*>(data)->pending_title = title;
    },
    [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
      auto* window = static_cast<Window*>(data);
      // The event carries the full set of states, so a missing "activated" means the window lost
      // it; without this reset it would stay true.
      window->pending_activated = false;
      const auto* states = static_cast<const std::uint32_t*>(state->data);
      // The array's size is in bytes: 8 bytes are two states.
      for (std::size_t i = 0; i < state->size / sizeof(std::uint32_t); ++i) {
        if (states[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) {
          window->pending_activated = true;
        }
      }
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1*) {
      // Title and activation change together here, so a query does not see half of an update.
      auto* window = static_cast<Window*>(data);
      window->title = window->pending_title;
      window->activated = window->pending_activated;
    },
    [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
      auto* window = static_cast<Window*>(data);
      zwlr_foreign_toplevel_handle_v1_destroy(handle);
      // Frees the Window, so nothing may use it afterwards; the lambda compares just the address.
      std::erase_if(window->client->windows, [window](const auto& w) { return w.get() == window; });
    },
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

// The folder is only named here and made by StartCompositor. After an early return the destructor
// still runs, and removing a folder that does not exist does no harm.
WaylandSession::WaylandSession(Compositor compositor, int width, int height, Seat seat)
    : width_(width), height_(height), runtime_dir_(TempPath("runtime")) {
  if (compositor == Compositor::kSwayDebian13 || compositor == Compositor::kLabwcDebian13) {
    root_ = Debian13Root();
    // labwc stands for the whole root, so it is looked for even when sway is the one to run.
    if (!std::filesystem::exists(root_ + "/usr/bin/labwc")) {
      error_ = "no Debian 13 root with labwc and sway at " + root_ +
               " (make it with scripts/make-debian13-root, as make test does)";
      return;
    }
  }
  if (!StartCompositor(compositor)) return;
  auto client = std::make_unique<Client>();
  client->display = wl_display_connect(socket_.c_str());
  if (client->display == nullptr) {
    error_ = "cannot connect to the compositor at " + socket_;
    return;
  }
  wl_registry* registry = wl_display_get_registry(client->display);
  wl_registry_add_listener(registry, &Client::kRegistryListener, client.get());
  // Brings the globals, which OnGlobal binds on the way; the checks below need it finished.
  wl_display_roundtrip(client->display);
  // Weston is let through without these globals, so on it the pointers may stay null and the
  // pointer methods must not be used.
  if (compositor != Compositor::kWeston) {
    if (client->seat == nullptr || client->pointer_manager == nullptr ||
        client->keyboard_manager == nullptr || client->toplevel_manager == nullptr) {
      error_ = std::string(NameOf(compositor)) +
               " offers no seat, virtual pointer, virtual keyboard or foreign toplevels";
      return;
    }
    if (seat == Seat::kKeyboard && !client->MakeKeyboard()) {
      error_ = "no keyboard map for the virtual keyboard";
      return;
    }
  }
  // A second roundtrip, because the binds were requested during the first: now come the windows
  // already open, and the keyboard has reached the compositor.
  wl_display_roundtrip(client->display);
  client_ = std::move(client);
}

bool WaylandSession::StartCompositor(Compositor compositor) {
  std::filesystem::create_directories(runtime_dir_);
  // Mode 0700, which the XDG rules ask of a runtime folder.
  std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all);
  std::vector<std::string> command;
  // The folder must change hands before the start, because the compositor creates its socket there
  // as that user.
  if (geteuid() == 0 && compositor == Compositor::kSway) {
    const passwd* user = getpwnam(kCompositorUser);
    if (user == nullptr || chown(runtime_dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      error_ = std::string("cannot give the compositor's folder to ") + kCompositorUser;
      return false;
    }
    // The group goes by number from the user's entry, as it need not share the user's name; root's
    // supplementary groups are dropped.
    command = {"setpriv", std::string("--reuid=") + kCompositorUser,
               "--regid=" + std::to_string(user->pw_gid), "--clear-groups"};
  }
  // The WLR_ variables are for wlroots: no real output, drawing in software, and a start without
  // input devices. HOME points into the runtime folder, so settings looked for there are not those
  // of the user running the tests.
  std::map<std::string, std::string> env = {
      {"XDG_RUNTIME_DIR", runtime_dir_}, {"HOME", runtime_dir_},
      {"WAYLAND_DISPLAY", ""},           {"DISPLAY", ""},
      {"WLR_BACKENDS", "headless"},      {"WLR_RENDERER", "pixman"},
      {"WLR_LIBINPUT_NO_DEVICES", "1"}};
  // Separated by a space, as sway's "resize set" wants it ("800 480"); a mode is written with an x
  // ("800x480").
  const std::string size = std::to_string(width_) + " " + std::to_string(height_);
  switch (compositor) {
    case Compositor::kSway:
    case Compositor::kSwayDebian13: {
      // Programs float at the output's size: sway activates no window behind a full-screen one,
      // and the tests activate programs through the foreign-toplevel protocol.
      const std::string config = runtime_dir_ + "/sway.conf";
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before sway starts and reads it.
      std::ofstream(config) << "output HEADLESS-1 mode " << width_ << "x" << height_
                            << " position 0 0\n"
                               "default_border none\n"
                               "xwayland disable\n"
                               "focus_on_window_activation focus\n"
                               "focus_follows_mouse no\n"
                               "for_window [title=.*] fullscreen disable, floating enable, "
                               "resize set "
                            << size << ", move position 0 0\n";
      // Appended, so a setpriv prefix stays in front. That prefix and the root's script do not
      // meet: the one is for kSway, where root_ is empty, the other for the Debian 13 compositors.
      command.insert(command.end(), {"sway", "-c", config});
      command = Tool(command);
      break;
    }
    case Compositor::kLabwcDebian13:
      command = Tool({"labwc"});
      break;
    case Compositor::kWeston:
      // The socket's name must begin with "wayland-", or the search below would not find it.
      command = {"weston",
                 "--backend=headless-backend.so",
                 "--socket=wayland-panel-test",
                 "--width=" + std::to_string(width_),
                 "--height=" + std::to_string(height_),
                 "--shell=kiosk-shell.so",
                 "--no-config",
                 "--idle-time=0"};
      break;
  }
  compositor_ = Process(command, env);
  // The compositor names its socket itself (sway) and listens once it is there.
  const bool listening = [&] {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Here -1 means still running. A compositor that has ended is reported at once instead of
      // after the whole wait.
      if (compositor_.WaitForExit(0ms) != -1) return false;
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_, ignored)) {
        const std::string name = entry.path().filename().string();
        // A lock file such as "wayland-1.lock" lies beside the socket and must not be taken for
        // it.
        if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) {
          // The full path is kept: libwayland accepts an absolute path as display name, so clients
          // need not share this XDG_RUNTIME_DIR.
          socket_ = entry.path().string();
          return true;
        }
      }
      std::this_thread::sleep_for(kPollSlice);
    }
    return false;
  }();
  if (!listening) {
    error_ = std::string(NameOf(compositor)) + " did not start: " + compositor_.Stderr();
    return false;
  }
  if (compositor == Compositor::kLabwcDebian13) {
    // labwc has no configured output size: its headless output gets the size now.
    const std::string mode = std::to_string(width_) + "x" + std::to_string(height_);
    // Possible now that socket_ is set. RunTool is not used because it would record a test
    // failure, while a failed start is to be told through error_.
    Process randr = Start(Tool({"wlr-randr", "--output", "HEADLESS-1", "--custom-mode", mode}));
    if (randr.WaitForExit(kWaitLimit) != 0) {
      error_ = "wlr-randr could not set labwc's output to " + mode + ": " + randr.Stderr();
      return false;
    }
  }
  return true;
}

// With a root, {"grim", "-t"} becomes {script, root, "grim", "-t"}; without one the command stays
// as it is.
std::vector<std::string> WaylandSession::Tool(std::vector<std::string> args) const {
  if (root_.empty()) return args;
  args.insert(args.begin(), {PANEL_SOURCE_DIR "/scripts/in-debian13-root", root_});
  return args;
}

// The order counts: the connection closes while its compositor is still held, then the
// compositor's Process is replaced, and the folder with the socket goes last.
WaylandSession::~WaylandSession() {
  client_.reset();
  compositor_ = Process();
  std::filesystem::remove_all(runtime_dir_);
}

Process WaylandSession::Start(const std::vector<std::string>& args,
                              std::map<std::string, std::string> env) const {
  // insert leaves existing keys alone, so what the caller passes in env wins over these defaults.
  env.insert({{"WAYLAND_DISPLAY", socket_}, {"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
  return Process(args, env);
}

Process WaylandSession::StartStandIn(const std::string& title, std::uint32_t colour,
                                     const std::string& app_id) const {
  char hex[8];
  // The mask drops the top byte, so 0xFF12AB34 gives "12AB34", and six digits with their NUL fit
  // the buffer.
  std::snprintf(hex, sizeof hex, "%06X", colour & 0xFFFFFF);
  return Start(
      {PANEL_STANDIN_WAYLAND_BINARY, "--title", title, "--class", app_id, "--colour", hex});
}

// client_ stays set, so ok() remains true; roundtrips on the broken connection fail, and the
// window list stays as last seen.
void WaylandSession::KillCompositor() {
  compositor_.Signal(SIGKILL);
  compositor_.WaitForExit(kWaitLimit);
}

// The condition is checked before the deadline, so it runs at least once even with a zero timeout,
// and once more after the last sleep. The timeout does not cut a slow condition short.
bool WaylandSession::WaitUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (client_ != nullptr) wl_display_roundtrip(client_->display);
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollSlice);
  }
}

bool WaylandSession::HasWindow(const std::string& title) {
  wl_display_roundtrip(client_->display);
  return client_->Find(title) != nullptr;
}

// False for a window that is not there as well as for one that is not active. Like the other
// window queries it needs a session that is ok().
bool WaylandSession::IsActivated(const std::string& title) {
  wl_display_roundtrip(client_->display);
  const Client::Window* window = client_->Find(title);
  return window != nullptr && window->activated;
}

// Does nothing when no window has the title. The last roundtrip ensures the compositor has handled
// the request, but the new state may be published later, so wait for IsActivated.
void WaylandSession::Activate(const std::string& title) {
  wl_display_roundtrip(client_->display);
  if (Client::Window* window = client_->Find(title)) {
    zwlr_foreign_toplevel_handle_v1_activate(window->handle, client_->seat);
    wl_display_roundtrip(client_->display);
  }
}

bool WaylandSession::Randr(const std::vector<std::string>& args) {
  return Randr("HEADLESS-1", args);
}

// {"--scale", "1.5"} becomes "wlr-randr --output HEADLESS-1 --scale 1.5" when called without an
// output. A new mode or a turn must be followed by SetScreenSize, or Screen refuses the picture.
bool WaylandSession::Randr(const std::string& output, const std::vector<std::string>& args) {
  std::vector<std::string> command{"wlr-randr", "--output", output};
  command.insert(command.end(), args.begin(), args.end());
  return RunTool(command);
}

bool WaylandSession::SwayCommand(const std::vector<std::string>& args) {
  std::string ipc;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_, ignored)) {
    // Found by its prefix, because sway puts numbers of its own process into the rest of the name.
    if (entry.path().filename().string().starts_with("sway-ipc.")) ipc = entry.path().string();
  }
  if (ipc.empty()) {
    ADD_FAILURE() << "sway has no IPC socket in " << runtime_dir_;
    return false;
  }
  std::vector<std::string> command{"swaymsg", "-s", ipc};
  command.insert(command.end(), args.begin(), args.end());
  return RunTool(command);
}

bool WaylandSession::RunTool(const std::vector<std::string>& command) {
  Process tool = Start(Tool(command));
  const bool done = tool.WaitForExit(kWaitLimit) == 0;
  // command[0] is the tool itself and not the script that enters the root, since Tool works on a
  // copy.
  if (!done) ADD_FAILURE() << command[0] << " failed: " << tool.Stderr();
  if (client_ != nullptr) wl_display_roundtrip(client_->display);
  return done;
}

// Leaves the output alone. These numbers are what Screen compares with, Pixel's row length, and
// the extent MovePointer's positions refer to.
void WaylandSession::SetScreenSize(int width, int height) {
  width_ = width;
  height_ = height;
}

// Also empty when the picture is not width_ by height_: after a turn from 800x480 to 480x800 it
// stays empty until SetScreenSize(480, 800).
std::vector<std::uint32_t> WaylandSession::Screen() {
  const std::string path = TempPath("screen.ppm");
  Process grim = Start(Tool({"grim", "-t", "ppm", path}));
  std::vector<std::uint32_t> pixels;
  if (grim.WaitForExit(kWaitLimit) == 0) {
    // Binary PPM: "P6\n<width> <height>\n255\n" then RGB bytes.
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int depth = 0;
    file >> magic >> width >> height >> depth;
    // Takes exactly the one whitespace byte that ends the header. Skipping whitespace in general
    // could swallow pixel bytes of the same value.
    file.get();
    if (magic == "P6" && width == width_ && height == height_ && depth == 255) {
      std::vector<unsigned char> bytes(static_cast<std::size_t>(width * height * 3));
      if (file.read(reinterpret_cast<char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()))) {
        pixels.resize(static_cast<std::size_t>(width * height));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
          // Bytes 12, AB, 34 (hex) become 0x12AB34. The top byte stays zero, so Pixel's 0xFF000000
          // cannot be mistaken for a colour.
          pixels[i] = static_cast<std::uint32_t>(bytes[i * 3] << 16 | bytes[i * 3 + 1] << 8 |
                                                 bytes[i * 3 + 2]);
        }
      }
    }
  }
  std::filesystem::remove(path);
  return pixels;
}

// Takes a whole screenshot per call, so use Screen to compare many pixels of one moment. The point
// must lie inside the picture: at width 800, (10, 2) is element 1610.
std::uint32_t WaylandSession::Pixel(int x, int y) {
  const std::vector<std::uint32_t> screen = Screen();
  if (screen.empty()) return 0xFF000000;
  return screen[static_cast<std::size_t>(y * width_ + x)];
}

void WaylandSession::TypeKey(char key) {
  if (client_->keyboard == nullptr) {
    ADD_FAILURE() << "TypeKey on a seat without a keyboard";
    return;
  }
  // The virtual keyboard takes evdev codes, which mean the right character through the US map sent
  // in MakeKeyboard.
  const std::uint32_t code = KeyCodeOf(key);
  zwp_virtual_keyboard_v1_key(client_->keyboard, NowMs(), code, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(client_->keyboard, NowMs(), code, WL_KEYBOARD_KEY_STATE_RELEASED);
  wl_display_roundtrip(client_->display);
}

void WaylandSession::MovePointer(int x, int y) {
  if (client_->pointer == nullptr) {
    // Made at the first use, so that a session that does not touch the pointer leaves the seat
    // without one.
    client_->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
        client_->pointer_manager, client_->seat);
  }
  // The position is sent relative to the extent: (400, 240) of 800 x 480 is the middle of the
  // output. Negative values would turn into huge ones in the cast.
  zwlr_virtual_pointer_v1_motion_absolute(client_->pointer, NowMs(), static_cast<std::uint32_t>(x),
                                          static_cast<std::uint32_t>(y), width_, height_);
  // A frame closes a group of pointer events, which the compositor then passes on as one.
  zwlr_virtual_pointer_v1_frame(client_->pointer);
  wl_display_roundtrip(client_->display);
}

void WaylandSession::Press(int x, int y) { PressOrRelease(x, y, WL_POINTER_BUTTON_STATE_PRESSED); }

void WaylandSession::Release(int x, int y) {
  PressOrRelease(x, y, WL_POINTER_BUTTON_STATE_RELEASED);
}

// The move comes first because it also creates the pointer that the button needs. A release
// elsewhere than the press therefore acts as a drag.
void WaylandSession::PressOrRelease(int x, int y, std::uint32_t state) {
  MovePointer(x, y);
  zwlr_virtual_pointer_v1_button(client_->pointer, NowMs(), BTN_LEFT, state);
  zwlr_virtual_pointer_v1_frame(client_->pointer);
  wl_display_roundtrip(client_->display);
}

}  // namespace wayland_test
