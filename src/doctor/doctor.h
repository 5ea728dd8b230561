#pragma once
// `panel doctor [--json] [panel options]`: tells the owner, in words to act on, why the box is
// not found or the panel does not run as it should. Run as any user; it never writes to a disk
// and opens block devices read-only, each within the probe's time limit. It takes the panel's
// own options and checks what a panel started with them would use. Exit code 0 when nothing
// is wrong, 1 when something is, 2 for a bad command line.

int RunDoctor(int argc, const char* const* argv);
