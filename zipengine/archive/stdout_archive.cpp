#include "archive/stdout_archive.h"

#include <new>
#include <unistd.h>

#include "frame/run_frame.h"
#include "frame/run_state.h"

void select_stdout_archive() {
    use_stderr_for_messages();
    if (isatty(STDOUT_FILENO)) engine_fail(16, "cannot write zip file to terminal");
    try {
        run.settings.archive_name.emplace(1, '-');
    } catch (const std::bad_alloc &) {
        engine_fail(4, "was processing arguments");
    }
}
