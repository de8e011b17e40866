#include "frame/finishing_step.h"

#include "archive/archive_reader.h"
#include "format/dos_time.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"

#include <algorithm>
#include <ctime>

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

namespace {

// The entry's modification time from its extended timestamp field, else
// its DOS date-time.
uint64_t entry_dos_time(const zip_entry &entry) {
    time_t access = 0, modification = 0, creation = 0;
    if (get_entry_unix_mtime(entry, access, modification, creation) & unix_time_modification)
        return dos_time_from_unix(modification);
    return entry.dos_time;
}

}  // namespace

// -o: the archive gets the time of its latest entry.
void apply_latest_entry_time() {
    const std::list<zip_entry> &entries = run.entries.entry_list;
    if (entries.empty()) {
        emit_warning("zip file is empty, can't make it as old as latest entry", "");
        return;
    }
    uint64_t latest = 0;
    for (const zip_entry &entry : entries)
        if (!entry.stored_name.ends_with('/'))
            latest = std::max(latest, entry_dos_time(entry) & 0xFFFFFFFFu);
    if (latest == 0) {
        emit_warning("zip file has only directories, can't make it as old as latest entry", "");
        return;
    }
    // The archive written is the --out file when one was named.
    const engine_settings &settings = run.settings;
    set_file_dos_time((settings.out_path ? *settings.out_path : *settings.archive_name).c_str(), latest);
}
