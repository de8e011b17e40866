// The running statistics that -dv, -dc, -db, -dt, -de and -dr put in front
// of each progress line of the output run.
#pragma once
#include <cstdint>

// The run's progress counters: the update run plans the totals, the output
// run counts what is done; the running statistics read them.
struct progress_state {
    uint64_t files_total = 0;  // entries and files to process
    uint64_t bytes_total = 0;  // their bytes
    uint64_t files_done = 0;
    uint64_t bytes_done = 0;
    // The clock reading at the first display of the estimate or the rate;
    // the base of both.
    uint64_t stats_start_time_us = 0;
};

// Ends an open message line (unless -dg draws dots across lines) and an open
// log line, then writes the elements the options ask for.
void show_running_stats();
// The same at a given clock reading (microseconds).
void show_running_stats_at(uint64_t now_us);
// Blank columns for a line that has no file of its own; an open line is not
// ended first.
void show_blank_running_stats();
