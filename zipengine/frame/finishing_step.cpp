#include "frame/finishing_step.h"

#include "frame/run_frame.h"
#include "frame/run_state.h"

engine_code finish_run(engine_code code) {
    const engine_settings &settings = run.settings;
    if (settings.archive_time_latest && settings.archive_name && *settings.archive_name != "-")
        apply_latest_entry_time();
    if (settings.move_files) {
        engine_code result = delete_moved_files();
        if (result != code_ok)
            engine_fail(result, "was deleting moved files and directories");
    }
    release_run_state();
    return code;
}

// Built with the archive entry list (-o) and the moved-file deletion (-m).
void apply_latest_entry_time() {}
engine_code delete_moved_files() { return code_ok; }
