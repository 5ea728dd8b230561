#pragma once
// The Win32 build's stand-in for our layer's header: the app's platform operations come from
// the real platform headers, plus the names only the device's platform has. This folder comes
// first on that build's include path, so the app's own includes are unchanged.

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cerrno>
#include <cstdio>

#include "ce_names.h"

// Opens a file by its platform path; "\Storage Card\..." lies in the storage-card folder.
std::FILE* OpenPlatformFile(const char* platform_path, const char* mode);
// Our layer reports a missing storage card as ENOMEDIUM, which this C library lacks (and its
// fopen never reports).
#ifndef ENOMEDIUM
#define ENOMEDIUM 123
#endif
