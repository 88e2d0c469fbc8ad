#pragma once

// Runs the desktop application: single-instance URL hand-over, the delegate's launch sequence,
// activation and the event loop. Returns the process's exit code.
int applicationMain(int argc, char *argv[]);
