// The update run's steps, each in a file of its own; update_run (in
// phases/run_phases.h) calls them in order.
#pragma once
#include <cstdint>
#include <string>

// The decisions of the scan that the closing steps need.
struct update_scan_result {
    uint64_t entries_to_process = 0;  // entries selected for the action
    bool all_current = true;          // every entry selected and current (-FS)
};

// -sf, -su, -sU: lists what the run would do and ends it with code 0,
// touching nothing.
[[noreturn]] void list_planned_work();

// Ends the run when it has nothing to do (codes 0, 12, 13), or with -FS
// when the archive is current.
void end_run_without_work(const update_scan_result &scan);

// Opens the output path once before any work, to fail early (code 15) when
// it cannot be written, and notes the mode the new archive gets: that of
// the file there, or what a new file gets. Nothing is truncated; a file
// the probe had to create is removed again.
void probe_output(const std::string &path, bool create);

// Grow decision, encryption table, preamble and the output probe.
void prepare_output(const update_scan_result &scan);
