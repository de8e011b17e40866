// The phases of a run after the option loop, called in this order by
// engine_main. Each returns to go on, or ends the run with engine_fail or
// end_run.
#pragma once
#include "util/exit_codes.h"

// Run set-up: displays, log file, password, checks; reads the archive.
void run_setup();
// Update run: scans and selects what to add, update or delete.
void update_run();
// Output run: writes the new archive. Returns 0, or 18 when some input file
// could not be read.
engine_code output_run();

// For tests only: when set, a run calls it right after the option loop and
// then ends there as a completed run does (code 0, its messages captured),
// so a test acts inside a run and never depends on the later phases. Never
// set by the engine itself.
extern void (*run_phase_probe)();
