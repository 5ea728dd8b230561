#pragma once
// The names the app uses that only the device's own platform has, for the Win32 build: the
// block-device control codes and their scatter/gather request, and the start-up report.
// Written from what the app needs, as in our own layer.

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
