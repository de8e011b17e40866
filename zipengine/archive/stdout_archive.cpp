/*
 * Points the run's archive at standard output, moving messages to standard error beforehand.
 */
#include "archive/stdout_archive.h"

#include <unistd.h>

#include "frame/run_frame.h"
#include "frame/run_state.h"

void select_stdout_archive() {
    use_stderr_for_messages();
    if (isatty(STDOUT_FILENO)) engine_fail(code_parms, "cannot write zip file to terminal");
    run.settings.archive_name.emplace(1, '-');
}
