// Stands in for the unit's home launcher in the Win32 run, so that the panel's start finds a
// program at "\Storage Card\App\qvUX_Home.exe" as it does in the car. It does nothing.

int main() { return 0; }
