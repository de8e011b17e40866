// The finishing step of a run that ends without error: -o gives the archive
// the time of its latest entry, -m deletes the files moved into it.
#pragma once
#include "format/zip_entry.h"
#include "util/exit_codes.h"

// Runs the step, then release_run_state; returns the code. A failed -m
// deletion ends the run instead.
engine_code finish_run(engine_code code);

// -o: gives the archive the time of its latest entry.
void apply_latest_entry_time();
// -m: deletes the files moved into the archive; 0 or an error code.
engine_code delete_moved_files();
// The entry's file is a path an archive's entry name chose, not the command
// line, and it is absolute, holds a ".." component or leads through a
// directory that is a symbolic link: -m never deletes it.
bool archive_chose_path_outside_tree(const zip_entry &entry);
