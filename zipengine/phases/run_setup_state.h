// What the run set-up decides for the rest of the run.
#pragma once

struct run_setup_state {
    // The archive goes to standard output (archive name "-", or none).
    int archive_on_stdout = 0;
    // -O with an archive name and no file names: every entry is copied.
    int copy_all_entries = 0;
};
