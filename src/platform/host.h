#pragma once
// The host API: how the outside world (the SDL driver, the demo, tests) drives the platform
// layer. It injects touches and keys into the same path SDL events take, reads the screen,
// drives the clock, registers devices and other programs' windows, and reports what happened.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/devices/block_device.h"
#include "platform/resources/embedded_file.h"
#include "platform/win_types.h"
#include "platform/window_query.h"

class Desktop;

namespace host {

inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 480;

struct Options {
  // Virtual clock: time moves only when the test advances it (AdvanceClock, RunFor) or when
  // the thread running under it calls Sleep. Real clock otherwise.
  bool virtual_clock = false;
  // The local time GetLocalTime reports at virtual time 0 (virtual clock only).
  SYSTEMTIME virtual_local_time{2026, 1, 1, 5, 0, 0, 0, 0};
  // Folder that "\Storage Card\" maps to.
  std::string storage_card_root = "storage-card";
  // Names the per-user rendezvous through which a second copy finds the first (FindWindowW
  // by class and title across processes). Tests give each process its own.
  std::string instance_namespace = "panel";
  // The directory of that rendezvous, which must belong to this user and be writable by no
  // one else. Empty: $RUNTIME_DIRECTORY, else $XDG_RUNTIME_DIR, else "panel-<uid>" in the
  // temp directory.
  std::string instance_directory;
  // Where the journal's lines go (stderr: the system journal under systemd); null for none.
  std::FILE* journal = stderr;
  // Platform operations that fail at every call, to try their callers' failure paths:
  // "RegisterClassW", "CreateWindowExW", "CreateThread", "CreateDIBSection".
  std::set<std::string> failing_calls;
  // Titles the app asks FindWindowW for (with no class) that stand for other windows: each
  // title with the query that answers it, on a desktop and among CreateForeignWindow's
  // windows alike (the program names its navigation program so).
  std::vector<std::pair<std::string, WindowQuery>> window_aliases;
};

// A fresh platform for the life of this object. Tests make one per test; main makes one.
// Only one exists at a time. The destructor ends every thread the layer started (each ends
// at its next blocking platform call) and releases all windows and objects.
class Platform {
 public:
  explicit Platform(const Options& options = {});
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
};

// Clock.
std::int64_t NowMs();                 // milliseconds on the layer's clock
void AdvanceClock(std::uint32_t ms);  // virtual clock only
// Runs the calling thread's messages for `ms` of virtual time, in the order GetMessageW
// takes them, advancing the virtual clock to the next due timer whenever nothing is ready.
// Messages go through accelerator translation with `accelerators` when given, then
// TranslateMessage and DispatchMessageW. Returns false if WM_QUIT was taken (exit code in
// *quit_code).
bool RunFor(std::uint32_t ms, HACCEL accelerators = nullptr, int* quit_code = nullptr);

// Input, routed as SDL events are.
// A touch goes to the topmost visible window under the point as WM_LBUTTONDOWN/UP with
// client coordinates packed x low, y high in the second parameter. Its release goes to the
// window that took its press, even when that window has hidden or moved meanwhile.
void InjectTouch(int x, int y, bool down);
// The held finger moved: WM_MOUSEMOVE to the window that took the press; nothing otherwise.
void InjectTouchMove(int x, int y);
// A key press (WM_KEYDOWN then WM_KEYUP) to the foreground window, Ctrl held or not.
void InjectKey(int virtual_key, bool ctrl);

// Whether any window of the app's own threads is visible, so touches can reach the app.
bool AppWindowShown();

// Windows of other programs: the navigation application, the home launcher.
HWND CreateForeignWindow(const std::wstring& class_name, const std::wstring& title, RECT rect,
                         COLORREF fill);
void BringToFront(HWND hwnd);  // makes it visible, topmost of its kind, and the foreground
// The desktop's window manager, when a screen driver found one: FindWindowW,
// GetForegroundWindow and SetForegroundWindow then also see other programs' windows. Null to
// remove.
void SetDesktop(std::shared_ptr<Desktop> desktop);
// The topmost visible window of this process: what a native window on a desktop shows.
struct ShownWindow {
  RECT rect;
  bool topmost;
  std::wstring title;
};
// False when none of the process's windows is visible.
bool GetShownWindow(ShownWindow* shown);
// The windows in the layer's table: this process's, and those of other programs it has
// handed out handles for and that are still there. Tests check that nothing piles up.
std::size_t WindowCount();
// Asks the program to end: WM_CLOSE to every top-level window of the app's threads, and to
// each one they create later, so a request made before the first window is not lost.
void RequestQuit();

// Screen: the visible windows composed in z-order, topmost windows on top.
std::uint32_t ScreenPixel(int x, int y);  // 0x00RRGGBB
void CopyScreen(std::uint32_t* out);      // kScreenWidth x kScreenHeight, rows top-down
// Composes the screen into `frame` (as CopyScreen's `out`) within `area` only; the rest of
// `frame` is left as it is. Windows hidden under one that covers the area cost nothing.
void ComposeScreen(std::uint32_t* frame, const RECT& area);
bool SaveScreenshot(const std::string& png_path);
// Called (from any thread) whenever visible pixels may have changed. Empty to remove. It
// runs under a lock of the layer: it must not call back into the layer.
void SetScreenChangedCallback(std::function<void()> callback);
// The screen area whose pixels may have changed since the previous call (empty when none
// did), for the one screen driver that keeps a composed copy up to date. Drawing that
// changes no pixel, or only pixels of hidden or covered windows, adds nothing.
RECT TakeScreenDamage();

// What happened. The records keep the newest kRecordLimit entries, so a long run does not
// grow them without end.
inline constexpr std::size_t kRecordLimit = 100;
struct MessageBoxRecord {
  HWND owner;
  std::wstring text;
  std::wstring caption;
};
std::vector<MessageBoxRecord> MessageBoxes();
std::vector<std::wstring> Launches();  // platform paths that ShellExecuteEx was asked to run
int StartedSignals();                  // SignalStarted calls
// Called on the receiving thread just before a window procedure gets a message, sent or
// dispatched, so a test can record what a window received in order. Null to remove.
using ProcedureObserver = void (*)(void* context, HWND hwnd, UINT msg, WPARAM wparam);
void SetProcedureObserver(ProcedureObserver observer, void* context);
// Called on the receiving thread just after a window procedure has returned from a message,
// so a test can tell where a handler ended, sends nested in it included. Null to remove.
void SetProcedureReturnObserver(ProcedureObserver observer, void* context);
// Called on the calling thread when SetTimer arms a timer (with the interval it will use)
// or KillTimer stops a running one (interval 0), so a test can follow when each timer falls
// due. Null to remove.
using TimerObserver = void (*)(void* context, HWND hwnd, UINT_PTR id, std::uint32_t interval_ms);
void SetTimerObserver(TimerObserver observer, void* context);
// Called on the calling thread when MessageBoxW is shown (the SDL driver starts a program
// that shows it).
void SetMessageBoxCallback(std::function<void(const MessageBoxRecord&)> callback);

// The storage card's power, cut for a test of what a power cut leaves: after `changes` more
// changes the card takes none while the program runs on, as if it had lost power a moment
// before the rest of the unit. Creating or emptying a file, each byte written into one, each
// rename and each sync is one change; those past the cut report success and do nothing.
void CutStoragePowerAfter(int changes);
// Whether the cut has come.
bool StoragePowerCut();

// Block devices: "DSK<number>:".
void RegisterBlockDevice(int number, std::shared_ptr<BlockDevice> device);
// A Linux block device or file, opened O_RDWR | O_EXCL | O_DIRECT when CreateFileW opens it,
// and written to only as `guard` allows.
bool MapBlockDevicePath(int number, const std::string& path, const WriteGuard& guard,
                        std::string* error);

// Resources: the set LoadBitmapW, LoadStringW, LoadIconW and LoadAcceleratorsW read. The
// bitmaps in `missing_bitmaps` are treated as absent.
void SetResources(std::span<const EmbeddedFile> files, std::set<int> missing_bitmaps = {});

}  // namespace host
