#pragma once
// The Win32 build's stand-in for our layer's types: the real platform's.

#include "platform/platform.h"
