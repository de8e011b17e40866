// Entry point of the ZIP archive engine, run in-process by orvane::makeZIP.
#pragma once

// Runs the engine once over argv[0..argc) (argv[argc] is NULL) and returns
// its exit code. Not re-entrant: runs must not overlap.
int engine_main(int argc, char **argv);

// The messages captured by the last run that reached its end (NUL-terminated).
extern char result_buffer[25001];
