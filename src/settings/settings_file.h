#pragma once
// The four settings in "\Storage Card\qvSET.DAT".

struct Settings;

void LoadSettings(Settings& settings);
void SaveSettings(Settings& settings);
// Saves when any setting differs from its saved copy (timer 2).
void CheckSettingsChanged(Settings& settings);

// The steps of a save, in order. The new content first goes to a temporary file beside the
// settings file, which then replaces it in one rename, so a power cut during a save leaves
// either the old or the new settings. A complete temporary file beside a missing or broken
// settings file is the only copy an interrupted save left: it becomes the settings file
// first, before a new temporary file is written over it. Each returns false when its step
// failed.
bool KeepLoneTemporaryFile();
bool WriteSettingsTemporaryFile(const Settings& settings);
bool ReplaceSettingsFile();
