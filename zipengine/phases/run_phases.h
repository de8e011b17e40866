// The phases of a run, called in this order by engine_main. Each returns to
// go on, or ends the run with engine_fail or end_run. The files that define
// them hold minimal bodies until their phase is built.
#pragma once
#include "util/exit_codes.h"

// Option loop: turns arg_vector into settings, archive name and names.
void parse_options();
// Run set-up: displays, log file, password, checks; reads the archive.
void run_setup();
// Update run: scans and selects what to add, update or delete.
void update_run();
// Output run: writes the new archive. Returns 0, or 18 when some input file
// could not be read.
engine_code output_run();

// The finishing step's pieces (see finish_run).
// -o: gives the archive the time of its latest entry.
void apply_latest_entry_time();
// -m: deletes the files moved into the archive; 0 or an error code.
engine_code delete_moved_files();

// engine_fail's restore of an archive grown in place (-g): seeks
// temp_archive_stream back to where the old central directory began and
// writes the old entries' central headers and the end records there.
void restore_grown_archive();

// For tests only: when set, called after the option loop, so a test driver
// can act inside a run. Never set by the engine itself.
extern void (*run_phase_probe)();
