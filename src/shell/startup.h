#pragma once
// The start-up routine and the main loop of the UI thread.

#include "platform/platform.h"
#include "shell/device_thread.h"

struct App;

inline constexpr wchar_t kLauncherPath[] = L"\\Storage Card\\App\\qvUX_Home.exe";

// Asks the shell to start a program; returns the shell's success flag.
BOOL LaunchProgram(HWND owner, LPCWSTR file, LPCWSTR parameters, int show);
ATOM RegisterMainClass(HINSTANCE module, LPCWSTR class_name);
// What the start-up steps came to: the main loop runs only after kStarted.
enum class StartUpResult {
  kStarted,
  kAnotherCopyRuns,  // handed over to it
  kNoWindowClass,
  kNoMainWindow,
  kNoDeviceThread,
  kNoFrames,
};
// The step that failed, for the program's one line; null when none did.
const char* FailedStartUpStep(StartUpResult result);
// Runs the start-up steps. `device_thread` is the device thread's entry; null starts no
// thread, for a caller that runs the link on the UI thread itself (the single-threaded
// simulation).
StartUpResult StartUp(App& app, HINSTANCE module,
                      LPTHREAD_START_ROUTINE device_thread = DeviceThreadEntry);
// The main function: start-up, then the message loop with the accelerator table. Returns the
// exit code: 0 when another copy runs, 1 when a start-up step failed, else the quit
// message's parameter. `*start_up`, when given, is what start-up came to.
int RunPanel(App& app, HINSTANCE module, StartUpResult* start_up = nullptr);
