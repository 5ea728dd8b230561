#pragma once
// Key codes from the factory side: replies to the box, showing and hiding the panel, the
// display mode and standby.

struct App;

// Handles the key code waiting in the poll state (message 0x505).
void OnDeviceKey(App& app);
