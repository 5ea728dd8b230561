#pragma once
// The platform operations the app calls, by their platform names. Our own declarations,
// implemented by this folder with real threads, timers, pixels, fonts, files and devices.

#include <cstdio>

#include "platform/win_types.h"

// Windows and classes.
// Fails with ERROR_CLASS_ALREADY_EXISTS (GetLastError) when this process or another live
// copy of the program has the class.
ATOM RegisterClassW(const WNDCLASSW* wc);
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title);
HWND GetForegroundWindow();
// A handle with its lowest bit set names the same window: the device's platform reads the bit
// as "with its last active popup", and the hand-over to a running copy relies on it. (Desktop
// Windows rejects such a handle, error 1400; the Win32 build clears the bit itself.)
BOOL SetForegroundWindow(HWND hwnd);
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);

// Messages and timers.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max);
LRESULT DispatchMessageW(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR table_name);
int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Resources.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int buffer_chars);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HGDIOBJ GetStockObject(int object);

// Drawing.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC hdc);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            DWORD rop);
HFONT CreateFontIndirectW(const LOGFONTW* font);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format);

// Block devices and handles.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share_mode, SECURITY_ATTRIBUTES* security,
                   DWORD creation, DWORD attributes, HANDLE template_file);
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in_buffer, DWORD in_size, LPVOID out_buffer,
                     DWORD out_size, DWORD* returned, OVERLAPPED* overlapped);
BOOL CloseHandle(HANDLE handle);

// The calling thread's last error, as the operations above that document one set it.
DWORD GetLastError();
void SetLastError(DWORD error);

// Threads and time.
HANDLE CreateThread(SECURITY_ATTRIBUTES* security, DWORD stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, DWORD* thread_id);
BOOL SetThreadPriority(HANDLE thread, int priority);
void Sleep(DWORD ms);
DWORD GetTickCount();
void GetLocalTime(SYSTEMTIME* time);

// Shell and start-up report.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);
void SignalStarted(DWORD launch_code);

// Files: the C library's functions on a platform path. "\Storage Card\..." maps into the
// storage-card folder; no path leaves it. Other paths are refused (null, errno EACCES).
// Only regular files open: anything else (a FIFO, a device node, a folder) is refused
// without waiting or writing (errno ENXIO). Without a storage card errno is ENOMEDIUM.
std::FILE* OpenPlatformFile(const char* platform_path, const char* mode);
// Renames one storage-card file over another. With MOVEFILE_WRITE_THROUGH the data reaches
// the disk before the rename and the rename before the call returns.
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
BOOL MoveFileExA(const char* existing_platform_path, const char* new_platform_path, DWORD flags);
// Removes a storage-card file (the name, never what a link there leads to).
BOOL DeleteFileA(const char* platform_path);
