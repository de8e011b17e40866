// The update run: turns the command-line names into selections, then
// decides for every archive entry and every found file what the run does
// with it (add, update, freshen, copy, delete or keep), under -t/-tt and
// the modes -u, -f, -d, -U, -FS and -DF, and counts the planned work.
#include "phases/update_run.h"

#include "archive/archive_reader.h"
#include "format/dos_time.h"
#include "frame/finishing_step.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"
#include "platform/unix_file.h"
#include "selection/own_files.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace {

void debug_line(const char *text) {
    FILE *stream = run.frame.message_stream;
    if (!run.settings.show_debug || stream == nullptr)
        return;
    fputs(text, stream);
    fflush(stream);
}

// The "Scanning files " display of a long scan: one dot per hundred
// names, at most one every scan_dot_secs seconds.
class scan_display {
public:
    scan_display() { run.names.scan_count = 0; }

    void count_one() {
        name_selection_state &names = run.names;
        if (!run.settings.messages_on || names.scan_last_dot_time == 0)
            return;
        if (++names.scan_count % 100 != 0)
            return;
        time_t now = time(nullptr);
        if (now - names.scan_last_dot_time <= names.scan_dot_secs)
            return;
        if (!blank_written_) {
            emit_screen_piece(" ");
            blank_written_ = true;
        }
        emit_screen_piece(".");
        names.scan_last_dot_time = now;
    }

    // Shows "Scanning files " once the scan has taken scan_delay_secs.
    void show_when_slow() {
        name_selection_state &names = run.names;
        if (!run.settings.messages_on || names.scan_last_dot_time != 0 || run.setup.archive_on_stdout)
            return;
        time_t now = time(nullptr);
        if (now - names.scan_start_time <= names.scan_delay_secs)
            return;
        emit_screen_piece("Scanning files ");
        names.scan_last_dot_time = now;
    }

private:
    bool blank_written_ = false;
};

bool in_date_range(uint64_t dos_time) {
    const engine_settings &s = run.settings;
    return dos_time >= s.from_date && (s.before_date == 0 || dos_time < s.before_date);
}

symlinks link_rule() { return run.settings.store_symlinks ? symlinks::examine : symlinks::follow; }

// Step 1 and 2: every command-line name to the selection; -R walks the
// current directory.
void select_names() {
    const engine_settings &s = run.settings;
    std::vector<std::string> &names = run.names.command_line_names;
    if (!names.empty()) {
        if (s.run_action == archive_action::copy_entries) {
            debug_line("sd: Scanning archive entries\n");
            for (const std::string &name : names)
                if (select_archive_entries(name.c_str()) == -1)
                    emit_warning("not in archive: ", name.c_str());
        } else {
            debug_line("sd: Scanning files\n");
            for (const std::string &name : names) {
                int result = walk_path(name.c_str());
                if (result == -1) {
                    emit_warning("name not matched: ", name.c_str());
                    if (s.must_match)
                        engine_fail(code_open, name.c_str());
                } else if (result != 0) {
                    engine_fail(static_cast<engine_code>(result), name.c_str());
                }
            }
        }
        names.clear();
        run.names.command_line_name_count = 0;
    }
    if (s.recurse_mode == recursion::patterns_from_here) {
        int result = walk_path(".");
        if (result == -1) {
            emit_warning("name not matched: ", "current directory for -R");
            if (s.must_match)
                engine_fail(code_open, "-R");
        } else if (result != 0) {
            engine_fail(static_cast<engine_code>(result), "-R");
        }
    }
}

// Step 3: -u or -f without file names work on the whole archive, as does
// the copy of an archive to another (-O without names); -i and -x apply.
void select_whole_archive() {
    const engine_settings &s = run.settings;
    debug_line("sd: Applying filters\n");
    bool whole = s.first_name_position == 0 &&
                 (s.run_action == archive_action::update || s.run_action == archive_action::freshen);
    if (!whole && !run.setup.copy_all_entries)
        return;
    bool patterns = run.names.pattern_count > 0;
    for (zip_entry &entry : run.entries.entry_list)
        entry.mark = !patterns || pattern_filter(entry.external_name.c_str()) ? entry_mark::act : entry_mark::keep;
}

// Step 4 and 5.
void check_names_and_temp_dir() {
    engine_settings &s = run.settings;
    debug_line("sd: Checking dups\n");
    int result = check_duplicate_names();
    if (result == code_parms)
        engine_fail(code_parms, "cannot repeat names in zip file");
    if (result != 0)
        engine_fail(static_cast<engine_code>(result), "was processing list of files");
    if (run.entries.entry_count() > 0) {
        run.entries.entries_by_name.clear();
        run.entries.entries_by_name.shrink_to_fit();
    }
    if (!s.temp_dir_given && s.archive_name) {
        size_t slash = s.archive_name->rfind('/');
        if (slash != std::string::npos)
            s.temp_dir = s.archive_name->substr(0, slash);
    }
}

// The modification time of an entry for -t/-tt: its extended timestamp
// field's when it has one.
bool has_unix_mtime(const zip_entry &entry, time_t &mtime) {
    time_t access = 0;
    time_t creation = 0;
    return (get_entry_unix_mtime(entry, access, mtime, creation) & unix_time_modification) != 0;
}

uint64_t entry_time(const zip_entry &entry) {
    time_t mtime = 0;
    return has_unix_mtime(entry, mtime) ? dos_time_from_unix(mtime) : entry.dos_time;
}

// Entries of -d and -U: those within the dates are acted on.
void scan_entry_to_delete_or_copy(zip_entry &entry, update_scan_result &scan) {
    if (!in_date_range(entry_time(entry))) {
        entry.mark = entry_mark::keep;
        return;
    }
    run.progress.files_total += 1;
    run.progress.bytes_total += entry.compressed_size;
    scan.entries_to_process += 1;
}

// -m removes the files of updated and up-to-date entries: a path an
// archive's own entry name chose must not lead it anywhere outside the
// current directory tree.
bool refuse_moving(const zip_entry &entry) {
    if (!run.settings.move_files || !archive_chose_path_outside_tree(entry))
        return false;
    emit_warning("not moving a file outside the current directory, entry kept: ", entry.disk_name.c_str());
    return true;
}

void keep_entry(zip_entry &entry, bool up_to_date, const char *state = nullptr) {
    const engine_settings &s = run.settings;
    entry.mark = s.ask_entry_comments ? entry_mark::ask_comment : entry_mark::keep;
    entry.file_up_to_date = up_to_date ? 1 : 0;
    if (state == nullptr)
        state = up_to_date ? "up to date" : "missing or early";
    if (s.verbosity > 0 && run.frame.message_stream != nullptr)
        fprintf(run.frame.message_stream, "zip diagnostic: %s %s\n", entry.display_name.c_str(), state);
    if (FILE *log = run.frame.log_stream.get())
        fprintf(log, "zip diagnostic: %s %s\n", entry.display_name.c_str(), state);
}

void count_entry_to_process(zip_entry &entry, uint64_t file_size, update_scan_result &scan) {
    run.progress.files_total += 1;
    entry.archived_size = entry.uncompressed_size;
    entry.uncompressed_size = file_size;
    run.progress.bytes_total += file_size;
    scan.entries_to_process += 1;
}

// An entry whose file is one the run writes (the archive itself, mostly)
// keeps its old data and its file. Under -FS it is copied as a current
// entry, so that it stays.
void keep_old_data(zip_entry &entry, update_scan_result &scan) {
    if (!run.settings.filesync) {
        keep_entry(entry, false, "is a file this run writes");
        return;
    }
    entry.current = 1;
    count_entry_to_process(entry, entry.uncompressed_size, scan);
}

// Entries of add, update and freshen: compared with their files.
void scan_entry_to_update(zip_entry &entry, update_scan_result &scan) {
    const engine_settings &s = run.settings;
    if (is_own_file(entry.disk_name.c_str(), link_rule())) {
        keep_old_data(entry, scan);
        return;
    }
    uint64_t attributes = 0;
    int64_t size = -1;
    file_time_triple times;
    uint64_t file_time = filetime(entry.disk_name.c_str(), &attributes, &size, &times, link_rule());
    bool exists = file_time != 0;
    if (!exists)
        scan.all_current = false;
    bool in_range = exists && in_date_range(file_time);
    bool newer = true;
    if (in_range && (s.run_action == archive_action::update || s.run_action == archive_action::freshen)) {
        time_t entry_mtime = 0;
        if (has_unix_mtime(entry, entry_mtime))
            newer = times.modification_time > entry_mtime;
        else
            newer = entry.dos_time < file_time;
    }
    if (!in_range || !newer) {
        keep_entry(entry, in_range);
        if (entry.file_up_to_date && refuse_moving(entry))
            entry.file_up_to_date = 0;
        return;
    }
    if (refuse_moving(entry)) {
        scan.all_current = false;
        keep_entry(entry, false);
        return;
    }
    bool regular = size >= 0;
    uint64_t file_size = regular ? static_cast<uint64_t>(size) : 0;
    bool same_time = entry.dos_time == file_time;
    bool same_size = regular ? entry.uncompressed_size == file_size : entry.uncompressed_size == 0;
    if (s.difference_mode) {
        bool directory = !entry.stored_name.empty() && entry.stored_name.back() == '/';
        if (same_time && ((regular && entry.uncompressed_size == file_size) || (directory && !regular))) {
            entry.mark = entry_mark::keep;
            return;
        }
    }
    if (same_time && same_size)
        entry.current = 1;
    else
        scan.all_current = false;
    count_entry_to_process(entry, file_size, scan);
}

// Step 6.
update_scan_result scan_entries() {
    const engine_settings &s = run.settings;
    debug_line("sd: Scanning files to update\n");
    update_scan_result scan;
    scan_display display;
    for (zip_entry &entry : run.entries.entry_list) {
        display.count_one();
        entry.current = 0;
        if (entry.mark == entry_mark::keep) {
            scan.all_current = false;
            continue;
        }
        if (s.run_action == archive_action::delete_entries || s.run_action == archive_action::copy_entries)
            scan_entry_to_delete_or_copy(entry, scan);
        else
            scan_entry_to_update(entry, scan);
    }
    return scan;
}

// Step 8: the found files that stay are the files to add.
void scan_found_files() {
    const engine_settings &s = run.settings;
    scan_display display;
    found_list_type &found = run.names.found_list;
    bool adds = s.run_action != archive_action::delete_entries && s.run_action != archive_action::freshen;
    for (found_iterator record = found.begin(); record != found.end();) {
        display.show_when_slow();
        display.count_one();
        if (!adds) {
            record = remove_found(record);
            continue;
        }
        uint64_t attributes = 0;
        int64_t size = -1;
        file_time_triple times;
        uint64_t file_time = filetime(record->disk_name.c_str(), &attributes, &size, &times, link_rule());
        bool is_archive = !run.setup.archive_on_stdout && s.archive_name && record->external_name == *s.archive_name;
        if (file_time == 0 || !in_date_range(file_time) || is_archive) {
            record = remove_found(record);
            continue;
        }
        record->size = size >= 0 ? size : 0;
        run.progress.files_total += 1;
        run.progress.bytes_total += static_cast<uint64_t>(record->size);
        ++record;
    }
}

} // namespace

void update_run() {
    const engine_settings &s = run.settings;
    select_names();
    select_whole_archive();
    check_names_and_temp_dir();
    update_scan_result scan = scan_entries();
    if (s.show_debug && run.frame.message_stream != nullptr) {
        fprintf(run.frame.message_stream, "sd: fcount = %u\n", static_cast<unsigned>(run.names.found_list.size()));
        fflush(run.frame.message_stream);
    }
    scan_found_files();
    end_message_line();
    if (s.show_files_mode != show_files::none)
        list_planned_work();
    end_run_without_work(scan);
    prepare_output(scan);
}
