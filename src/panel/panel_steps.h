#pragma once
// Showing, hiding and the foreground test of the main window, shared by touches and keys.

struct App;

// The main window is in front when it is the foreground window.
bool IsInFront(const App& app);
// Blank with the dark texture, hide, and let the next status packets report it.
void BlankAndHide(App& app);
// Show the main window and take the foreground.
void ShowPanel(App& app);
// Switch between the full panel and the strip: repaint, then after 50 ms the frame.
void SwitchDisplayMode(App& app);
// Leave standby: repaint, then after 50 ms the frame.
void WakeFromStandby(App& app);
// Toggles a 0/1 value: 1 becomes 0, anything else 1.
inline int Toggled(int value) { return value == 1 ? 0 : 1; }
