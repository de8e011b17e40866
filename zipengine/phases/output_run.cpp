// The output run: writes the new archive from the entry list the update run
// marked and the files it found, and puts it in the old archive's place.
#include "phases/run_phases.h"

#include "frame/run_state.h"
#include "phases/output_run.h"
#include "util/exit_codes.h"

engine_code output_run() {
    open_output();
    walk_old_entries();
    walk_new_files();
    report_unreadable_files();
    read_comments();
    write_central_directory();
    close_and_replace();
    return run.output_run.some_input_unreadable ? code_open : code_ok;
}
