#pragma once
// The start-up routine and the main loop of the UI thread.

#include "platform/platform.h"
#include "shell/device_thread.h"

struct App;

inline constexpr wchar_t kLauncherPath[] = L"\\Storage Card\\App\\qvUX_Home.exe";

// Asks the shell to start a program; returns the shell's success flag.
BOOL LaunchProgram(HWND owner, LPCWSTR file, LPCWSTR parameters, int show);
ATOM RegisterMainClass(HINSTANCE module, LPCWSTR class_name);
// Runs the start-up steps; true when the main loop should run. `device_thread` is the device
// thread's entry; null starts no thread, for a caller that runs the link on the UI thread
// itself (the single-threaded simulation).
bool StartUp(App& app, HINSTANCE module, LPTHREAD_START_ROUTINE device_thread = DeviceThreadEntry);
// The main function: start-up, then the message loop with the accelerator table. Returns the
// exit code: 0 when start-up fails or another copy runs, else the quit message's parameter.
int RunPanel(App& app, HINSTANCE module);
