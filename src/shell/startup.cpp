/*
 * Brings up the UI thread and then pumps its messages. StartUp runs the steps in a fixed order,
 * because later ones use what earlier ones left in the App, and returns at the first failure that
 * counts; RunPanel turns that result into an exit code or enters the message loop. The window's
 * user data and the device thread both get a pointer to the same App, so it must outlive the two
 * of them.
 */
#include "shell/startup.h"

#include "app/app.h"
#include "app/journal_topics.h"
#include "mirror/surfaces.h"
#include "panel/main_wnd_proc.h"
#include "settings/settings_file.h"
#include "shell/skin_set.h"

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;
constexpr UINT kTitleString = 1;
constexpr UINT kClassString = 2;
constexpr int kIconGroup = 101;
constexpr int kAcceleratorTable = 2;

// On Windows CE, a handle with its lowest bit set asks SetForegroundWindow to bring the window's
// owned windows forward as well.
std::uintptr_t WithLowestBit(HWND window) { return reinterpret_cast<std::uintptr_t>(window) | 1; }

// The settings are not loaded yet, so this always shows frame 0 of both indicators.
void PaintFirstFrame(App& app) {
  // The picture is put together in the back buffer and reaches the window in one copy, so no
  // half-drawn panel shows.
  HDC window_dc = GetDC(app.main_window);
  HDC back = app.back_buffer.dc;
  BitBlt(back, 0, 0, kScreenWidth, kScreenHeight, app.skin.Member(kPanelSkin), 0, 0, SRCCOPY);
  // Frames are stacked vertically, 14 rows each: mode 2 would be copied from row 28.
  BitBlt(back, 174, 16, 52, 14, app.skin.Member(kAuxIndicator), 0, 14 * app.settings.aux_mode,
         SRCCOPY);
  BitBlt(back, 270, 16, 72, 14, app.skin.Member(kUsbIndicator), 0, 14 * app.settings.usb_mode,
         SRCCOPY);
  BitBlt(window_dc, 0, 0, kScreenWidth, kScreenHeight, back, 0, 0, SRCCOPY);
  ReleaseDC(app.main_window, window_dc);
}

// Tries the strongest priority first and settles for less. When all three are refused the thread
// keeps the priority it has and start-up goes on.
void RaiseDeviceThreadPriority(HANDLE thread) {
  if (SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL)) return;
  if (SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST)) return;
  SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
}

}  // namespace

BOOL LaunchProgram(HWND owner, LPCWSTR file, LPCWSTR parameters, int show) {
  // Zeroed fields leave fMask at 0, so no process handle comes back and there is nothing to close.
  SHELLEXECUTEINFO info{};
  info.cbSize = sizeof(info);
  info.hwnd = owner;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = show;
  return ShellExecuteEx(&info);
}

// Returns 0 on failure. StartUp then reads GetLastError, so add no API call after RegisterClassW
// that could overwrite the code.
ATOM RegisterMainClass(HINSTANCE module, LPCWSTR class_name) {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = module;
  wc.hIcon = LoadIconW(module, MAKEINTRESOURCEW(kIconGroup));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = class_name;
  return RegisterClassW(&wc);
}

const char* FailedStartUpStep(StartUpResult result) {
  switch (result) {
    case StartUpResult::kNoWindowClass:
      return "registering the main window's class";
    case StartUpResult::kNoMainWindow:
      return "creating the main window";
    case StartUpResult::kNoDeviceThread:
      return "starting the device thread";
    case StartUpResult::kNoFrames:
      return "creating the display frames";
    // Listed instead of using a default, which lets the compiler warn when a new result has no
    // text here.
    case StartUpResult::kStarted:
    case StartUpResult::kAnotherCopyRuns:
      break;
  }
  return nullptr;
}

StartUpResult StartUp(App& app, HINSTANCE module, LPTHREAD_START_ROUTINE device_thread) {
  app.module = module;
  // Both strings must be loaded before the search below, which finds a running copy by exactly
  // this class and title.
  LoadStringW(module, kTitleString, app.title, 100);
  LoadStringW(module, kClassString, app.class_name, 100);

  if (HWND running = FindWindowW(app.class_name, app.title)) {
    JournalState(kJournalInstance, 1, "another copy is running; handing over to it and exiting");
    LaunchProgram(nullptr, kLauncherPath, nullptr, SW_SHOW);
    SetForegroundWindow(reinterpret_cast<HWND>(WithLowestBit(running)));
    return StartUpResult::kAnotherCopyRuns;
  }
  if (RegisterMainClass(module, app.class_name) == 0) {
    // A copy started at the same moment took the class before its window existed: it runs,
    // this one gives way as if it had found the window.
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
      JournalState(kJournalInstance, 1, "another copy is starting; exiting");
      return StartUpResult::kAnotherCopyRuns;
    }
    return StartUpResult::kNoWindowClass;
  }
  app.main_window = CreateWindowExW(0, app.class_name, app.title, WS_BORDER, 0, 0, kScreenWidth,
                                    kScreenHeight, nullptr, nullptr, module, nullptr);
  if (app.main_window == nullptr) return StartUpResult::kNoMainWindow;
  // Messages sent during CreateWindowExW arrive before this line and find no App in the user data.
  SetWindowLongPtrW(app.main_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&app));
  LaunchProgram(nullptr, kLauncherPath, nullptr, SW_SHOW);

  // Set before the thread exists, since the thread shares this App from its first instruction.
  app.poll.page_polling = 0;
  if (device_thread != nullptr) {
    HANDLE thread = CreateThread(nullptr, 0, device_thread, &app, 0, nullptr);
    if (thread == nullptr) return StartUpResult::kNoDeviceThread;
    RaiseDeviceThreadPriority(thread);
    // Closing the handle does not stop the thread; it only gives up this reference.
    CloseHandle(thread);
  }

  // The result is ignored on purpose of the order below: a missing picture does not end start-up.
  // The skin and back buffer must both exist before PaintFirstFrame copies from one to the other.
  LoadSkinSet(app.skin, app.main_window, module);
  ShowWindow(app.main_window, SW_HIDE);
  CreateBackBuffer(app);
  if (!CreateFrame(app, app.background_frame) || !CreateFrame(app, app.composed_frame)) {
    return StartUpResult::kNoFrames;
  }
  PaintFirstFrame(app);
  LoadSettings(app.settings);
  app.panel.display_mode = kFullPanelMode;
  app.panel.drawn_mode = kFullPanelMode;
  return StartUpResult::kStarted;
}

int RunPanel(App& app, HINSTANCE module, StartUpResult* start_up) {
  const StartUpResult result = StartUp(app, module);
  // Stored ahead of the early returns, so the caller learns the reason for a failure too.
  if (start_up != nullptr) *start_up = result;
  // A failure must not look like success to whatever started the program (a service manager
  // restarts on failure only).
  if (result == StartUpResult::kAnotherCopyRuns) return 0;
  if (result != StartUpResult::kStarted) return 1;
  HACCEL accelerators = LoadAcceleratorsW(module, MAKEINTRESOURCEW(kAcceleratorTable));
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0)) {
    // A key taken as an accelerator must not be dispatched as well, or it would act twice.
    if (TranslateAcceleratorW(message.hwnd, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
