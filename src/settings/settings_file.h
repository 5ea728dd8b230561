#pragma once
// The four settings in "\Storage Card\qvSET.DAT".

struct Settings;

void LoadSettings(Settings& settings);
void SaveSettings(Settings& settings);
// Saves when any setting differs from its saved copy (timer 2).
void CheckSettingsChanged(Settings& settings);

// The two steps of a save. The new content first goes to a temporary file beside the settings
// file, which then replaces it in one rename, so a power cut during a save leaves either the
// old or the new settings. Each returns false when its step failed.
bool WriteSettingsTemporaryFile(const Settings& settings);
bool ReplaceSettingsFile();
