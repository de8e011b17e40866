// The end of the update run: a run with nothing to do ends here; every
// other run gets its output prepared.
#include "phases/update_run.h"

#include "archive/archive_tester.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "options/command_line_display.h"
#include "platform/unix_file.h"
#include "trad_crypt.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

// An archive counts as having content when it has entries or preamble bytes, even if it has no
// entries.
bool archive_has_content() {
    return run.entries.entry_count() > 0 || run.reader.preamble_length > 0;
}

// "try: zip -r foo.zip . -i *.c" for "-r foo.zip *.c": how to recurse from
// the current directory with the names as include patterns.
std::string recursion_hint() {
    // With arguments "zip -r foo.zip *.c" and first_name_position 3, words 1 and 2 come first,
    // then " . -i", then "*.c", giving "try: zip -r foo.zip . -i *.c".
    std::string hint = "try: zip";
    size_t first_name = static_cast<size_t>(run.settings.first_name_position);
    size_t words = run.frame.arg_vector.size();
    auto add_word = [&](size_t i) {
        hint += ' ';
        hint += arg_display_word(i);
    };
    // The bound on words guards against a first name position past the end of the argument vector.
    for (size_t i = 1; i < first_name && i < words; ++i)
        add_word(i);
    hint += " . -i";
    for (size_t i = first_name; i < words; ++i)
        add_word(i);
    return hint;
}

} // namespace

void end_run_without_work(const update_scan_result &scan) {
    const engine_settings &s = run.settings;
    bool has_entries = run.entries.entry_count() > 0;
    bool archive_level_work = s.archive_time_latest || s.fix_mode != archive_fix::none || s.adjust_sfx ||
                              s.strip_sfx;
    // There is nothing to do when no entry is selected, nothing was found and -DF is off. On top
    // of that, either the archive is empty and the selection is unlimited, or it has entries but
    // there is no archive-level work and no comment to ask for.
    bool nothing = scan.entries_to_process == 0 && run.names.found_list.empty() && !s.difference_mode &&
                   ((!has_entries && !s.selection_limited) ||
                    (has_entries && !archive_level_work && !s.ask_entry_comments && !s.ask_archive_comment));
    if (nothing) {
        const char *archive = s.archive_name ? s.archive_name->c_str() : "";
        if (s.test_after_write && archive_has_content()) {
            test_archive_with_unzip(archive);
            end_run(code_ok);
        }
        // Update and freshen with nothing to do end through end_run with code_none, while the
        // later cases fail through engine_fail.
        if (s.run_action == archive_action::update || s.run_action == archive_action::freshen)
            end_run(code_none);
        // Archive-level work such as -FF, -A, -J or -o on an archive with no entries fails with
        // code_name.
        if (!has_entries && archive_level_work)
            engine_fail(code_name, archive);
        // This hint is given only when recursing with names on the command line but no include
        // patterns.
        if (s.recurse_mode != recursion::none && run.names.pattern_count == 0 && s.first_name_position != 0) {
            std::string hint = recursion_hint();
            engine_fail(code_none, hint.c_str());
        }
        engine_fail(code_none, archive);
    }
    if (s.filesync && scan.all_current && run.names.found_list.empty()) {
        emit_message_line("Archive is current", "");
        end_run(code_ok);
    }
}

void probe_output(const std::string &path, bool create) {
    int fd = -1;
    bool created = false;
    if (create) {
        // O_EXCL shows whether the probe itself created the file, so only such a file is removed
        // afterwards. An existing file is reopened without O_TRUNC and its bytes stay as they are.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // Without create, the existing archive must open read-write; a missing or read-only
        // archive fails here with code_creat.
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0)
        engine_fail(code_creat, path.c_str());
    close(fd);
    // The mode is read while the file still exists, including one the probe has just made.
    run.update.archive_mode = get_file_mode(path.c_str());
    if (created)
        remove_file(path.c_str());
}

void prepare_output(const update_scan_result &scan) {
    engine_settings &s = run.settings;
    // grow_archive is kept only when no entry is to be processed and the archive has content.
    if (s.grow_archive && !(scan.entries_to_process == 0 && archive_has_content()))
        s.grow_archive = false;
    if (s.encryption_password)
        crc_table_ptr = get_crc_table();
    // A preamble of exactly four bytes in an archive split into more than one part is treated as
    // no preamble.
    if (run.reader.input_split_total > 1 && run.reader.preamble_length == 4)
        run.reader.preamble_length = 0;
    // The argument vector is released here. recursion_hint reads it, so this must come after
    // end_run_without_work.
    run.frame.arg_vector.clear();
    run.frame.arg_vector.shrink_to_fit();
    run.update.archive_mode = 0;
    if (!run.setup.archive_on_stdout) {
        std::string path = s.out_path ? *s.out_path : s.archive_name ? *s.archive_name : std::string();
        if (s.temp_dir_given && !archive_has_content()) {
            // The temporary file's own mode is private: a new archive gets
            // the mode a plain run gives it, one that stands there (an
            // emptied one too) keeps its own.
            const unsigned existing = get_file_mode(path.c_str());
            run.update.archive_mode = existing != 0 ? existing : new_file_mode();
        } else {
            // A new file is probed when an output path is given or the archive has no content.
            // Otherwise the existing archive has to open read-write.
            probe_output(path, s.out_path_given || !archive_has_content());
        }
    }
    // The preamble is cleared only after the probe, which has already used the archive's content
    // to decide.
    if (s.strip_sfx)
        run.reader.preamble_length = 0;
}
