#pragma once
// The Win32 build's start-up report: how often the app called SignalStarted.

int StartedSignals();
