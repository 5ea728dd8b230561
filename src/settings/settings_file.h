#pragma once
// The four settings in "\Storage Card\qvSET.DAT".

struct Settings;

void LoadSettings(Settings& settings);
void SaveSettings(Settings& settings);
// Saves when any setting differs from its saved copy (timer 2).
void CheckSettingsChanged(Settings& settings);
