#pragma once
// The main window's messages both builds of the panel record for their comparison, and how
// each is written down, so that the two records can only differ in what the builds did.

#include <cstdio>
#include <string>

#include "platform/platform.h"

// Whether MainWndProc handles `message` itself (the others go to DefWindowProc).
inline bool IsRecordedMessage(UINT message) {
  switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_PAINT:
    case WM_TIMER:
    case WM_COMMAND:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_USER + 0x103:
    case WM_USER + 0x104:
    case WM_USER + 0x105:
      return true;
    default:
      return false;
  }
}

// The message's line: its number in hex, and a timer's id after it ("0113 3").
inline std::string RecordedMessageLine(UINT message, WPARAM wparam) {
  char line[32];
  if (message == WM_TIMER) {
    std::snprintf(line, sizeof(line), "%04X %u", message, static_cast<unsigned>(wparam));
  } else {
    std::snprintf(line, sizeof(line), "%04X", message);
  }
  return line;
}
