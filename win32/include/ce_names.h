#pragma once
// The names the app uses that only the device's own platform has, for the Win32 build: the
// block-device control codes and their scatter/gather request, the device manager's
// "DSK1:".."DSK5:" names, and the start-up report. Written from what the app needs, as in our
// own layer.

#include <windows.h>

inline constexpr DWORD DISK_IOCTL_READ = 2;
inline constexpr DWORD DISK_IOCTL_WRITE = 3;

struct SG_REQ;
using PFN_REQDONE = DWORD(WINAPI*)(SG_REQ*);
struct SG_BUF {
  PUCHAR sb_buf;
  DWORD sb_len;
};
struct SG_REQ {
  DWORD sr_start;
  DWORD sr_num_sec;
  DWORD sr_num_sg;
  DWORD sr_status;
  PFN_REQDONE sr_callback;
  SG_BUF sr_sglist[1];
};

// Tells the platform that the program has started.
void SignalStarted(DWORD launch_code);

// Desktop Windows has no device manager that names block devices "DSK<n>:", so the app's
// CreateFileW, DeviceIoControl and CloseHandle go through the device map of this build
// (win32/src/device_map.cpp), which hands every other name and handle to the platform.
HANDLE DeviceMapCreateFileW(LPCWSTR name, DWORD access, DWORD share_mode,
                            LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD attributes,
                            HANDLE template_file);
BOOL DeviceMapDeviceIoControl(HANDLE device, DWORD code, LPVOID in_buffer, DWORD in_size,
                              LPVOID out_buffer, DWORD out_size, LPDWORD returned,
                              LPOVERLAPPED overlapped);
BOOL DeviceMapCloseHandle(HANDLE handle);
// The device's platform reads the lowest bit of the handle as "the window with its last active
// popup"; desktop Windows rejects such a handle (error 1400), so this build reads it itself.
BOOL ForegroundWithPopup(HWND window);
#define SetForegroundWindow ForegroundWithPopup
#define CreateFileW DeviceMapCreateFileW
#define DeviceIoControl DeviceMapDeviceIoControl
#define CloseHandle DeviceMapCloseHandle
