/*
 * Declares the vocabulary the app and the platform layer share: integer aliases of fixed width,
 * opaque handles, plain records and named constants. It holds no mutable state, and its few
 * functions only pack or unpack bits. Colours and message parameters travel as packed integers, so
 * the code that builds one and the code that reads it must agree on the layouts set here.
 */
#pragma once
// Types, records and constants of the platform operations the app calls, under their
// platform names. Written from what the app needs; records whose platform size assumes
// 32-bit pointers keep their fields and order and have their real size here.

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using PUCHAR = std::uint8_t*;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using WCHAR = wchar_t;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ATOM = WORD;
using COLORREF = DWORD;

// BOOL is a plain int, and any nonzero value counts as true, so test a result against zero rather
// than for equality with TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;

// The calling convention of window, timer and thread procedures. Empty here, where there is
// one convention; the app writes them so it also builds against the 32-bit platform, where
// they differ from the default.
#define CALLBACK
#define WINAPI

// The structs behind the handles have no definition here. They exist to make each pointer type
// distinct, so passing an HDC where an HWND is expected does not compile.
struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;
// Bitmaps, fonts and brushes share this one type, so the compiler cannot tell them apart and
// functions cannot be overloaded on them.
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBRUSH = HGDIOBJ;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HACCEL__;
using HACCEL = HACCEL__*;
struct HMENU__;
using HMENU = HMENU__*;
using HANDLE = void*;
using HKEY = void*;

// All bits set, so a null check does not catch it. It is const rather than constexpr because a
// constant expression may not contain a reinterpret_cast.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Red is in the low byte: RGB(0x12, 0x34, 0x56) gives 0x00563412. RGBQUAD starts with blue
// instead, so a COLORREF cannot be copied into one without swapping red and blue.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// The result is unsigned: a coordinate of -5 packed in a message parameter reads as 65531 until it
// is cast to a signed 16-bit type.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// MAKELPARAM(10, 20) gives 0x0014000A. `hi` is widened to an unsigned DWORD before the shift, so a
// set top bit never lands in the sign of an int, and a 64-bit result is not sign-extended.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
// The number itself becomes the pointer value, so the result must not be dereferenced. Only ids
// below 0x10000 are recognised by IS_INTRESOURCE, which also answers true for null.
inline LPCWSTR MAKEINTRESOURCEW(std::uintptr_t id) { return reinterpret_cast<LPCWSTR>(id); }
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0; }

// `right` and `bottom` lie just outside the rectangle, so its width is right - left with no 1
// added.
struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct ACCEL {
  // With FVIRTKEY set, `key` is a virtual-key code, otherwise a character. Modifiers are added as
  // bits: FVIRTKEY | FCONTROL is 0x09.
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // The distance from one row to the next, which can exceed the bytes the pixels need because rows
  // are padded.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // Positive heights store the bottom row first, negative ones the top row first.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// The header has no pointers, so its size is the same with 64-bit pointers.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Stands for a colour table of variable length; a longer one needs memory allocated beyond the
  // struct.
  RGBQUAD bmiColors[1];
};

inline constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
  // Negative asks for a character height, positive for a cell height, which includes internal
  // leading.
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // Room for 31 characters and the terminating zero.
  WCHAR lfFaceName[LF_FACESIZE];
};

struct SYSTEMTIME {
  WORD wYear;
  // Months count from 1, while `wDayOfWeek` counts from 0 for Sunday.
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// 60 bytes on the 32-bit platform; same fields and order here.
struct SHELLEXECUTEINFO {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};

// Block-device scatter/gather request: 28 bytes on the 32-bit platform; same fields and
// order here, with 8-byte pointers.
using PFN_REQDONE = DWORD (*)(struct SG_REQ*);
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
  // The first of `sr_num_sg` buffers; the rest follow it in memory. With 8-byte pointers a request
  // for three takes 40 + 2 * 16 = 72 bytes.
  SG_BUF sr_sglist[1];
};

struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID);

// Messages.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
// The app's own messages are numbered from here up, clear of the system's.
inline constexpr UINT WM_USER = 0x0400;

// Window styles, show commands and placement.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
// A marker for the stacking order, not a window; it has the same bits as INVALID_HANDLE_VALUE.
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
// Negative indices name the window's built-in fields; those from 0 up address the extra bytes
// reserved by `cbWndExtra`.
inline constexpr int GWLP_USERDATA = -21;

// Stock objects, cursors, message boxes.
inline constexpr int BLACK_BRUSH = 4;
inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(32512);
inline constexpr UINT MB_OK = 0x0000;
inline constexpr int IDOK = 1;

// Drawing.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DT_CENTER = 0x0001;
// Takes effect only together with DT_SINGLELINE.
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr int OBJ_BITMAP = 7;

// Keys and accelerators.
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;
inline constexpr int VK_CONTROL = 0x11;

// Threads.
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 0;
// A smaller number is more urgent, so a "higher priority" test compares with less-than.
inline constexpr int THREAD_PRIORITY_HIGHEST = 1;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 2;
inline constexpr int THREAD_PRIORITY_NORMAL = 3;

// Files and block devices.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
// Access rights are separate bits: reading and writing together is 0xC0000000.
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD DISK_IOCTL_READ = 2;
inline constexpr DWORD DISK_IOCTL_WRITE = 3;
