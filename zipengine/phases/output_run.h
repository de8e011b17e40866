// The output run's steps, in the order output_run calls them, and the
// helpers they share.
#pragma once
#include "format/zip_entry.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>

// Opens the output (standard output, the archive itself in grow mode, or a
// new temporary file), copies the preamble and writes the spanning marker.
void open_output();
// Writes, copies or drops every old entry as its mark and the run's action
// say, then adds the new files, then reports the files it could not read.
void walk_old_entries();
void walk_new_files();
void report_unreadable_files();
// Reads entry comments (-c) and the archive comment (-z).
void read_comments();
// Writes the central directory and the end records.
void write_central_directory();
// Closes the output, tests it (-T), puts it in the old archive's place and
// writes the log summary.
void close_and_replace();

// The log's closing "Done" line with the present local time.
void write_log_done_line(FILE *log);

// The central directory as written: its entries and their sizes.
struct central_totals {
    uint64_t entries = 0;
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    uint64_t directory_offset = 0;
    uint64_t directory_size = 0;
};
// Writes where the output stands the central header of every entry that
// listed accepts, then notes the directory's place and size in totals.
// Returns 0 or the code of the header writer that failed.
int write_central_headers(std::list<zip_entry> &entries,
                          const std::function<bool(const zip_entry &)> &listed, central_totals &totals);
// The end records after a directory written by write_central_headers, with
// the run's archive comment. 0 or the writer's code.
int write_end_records_for(const central_totals &totals);

// Cuts the file behind the stream after its current position, so that no
// stale bytes follow the end records (grow mode, -F rewinds). Flushes the
// stream first; false when the flush or the cut failed.
bool cut_after_position(std::FILE *stream);

// A line "sd: ..." with -sd, whatever -q says.
void debug_line(const char *text);
