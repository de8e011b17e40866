// The run set-up: between the option loop and the update run. Its steps
// run in a fixed order, so an earlier refusal hides a later one.
#include <cstdio>
#include <string>

#include "archive/archive_reader.h"
#include "archive/input_splits.h"
#include "archive/stdout_archive.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/fix_modes.h"
#include "phases/run_phases.h"
#include "phases/setup_checks.h"
#include "phases/setup_displays.h"
#include "platform/unix_file.h"
#include "selection/name_selection.h"
#include "util/format_utils.h"

namespace {

// No archive name: standard input is the one file, the archive goes to
// standard output.
void archive_standard_input() {
    engine_settings &s = run.settings;
    select_stdout_archive();
    if (!s.in_path) s.in_path = s.archive_name;
    if (!s.out_path) s.out_path = s.archive_name;
    const int result = walk_path("-");
    if (result == -1) {
        emit_warning("name not matched: ", "-");
        if (s.must_match) engine_fail(code_open, "-");
    } else if (result != 0) {
        engine_fail(static_cast<engine_code>(result), "-");
    }
    s.name_state = name_word_state::names_seen;
    if (s.names_from_stdin) engine_fail(code_parms, "can't use - and -@ together");
}

void read_archive() {
    engine_settings &s = run.settings;
    announce_fix_mode();
    if (s.show_debug) write_debug_line("Reading archive\n");
    if (s.fix_mode == archive_fix::fix_harder) salvage_archive();
    const engine_code result = scanzipf_reg();
    if (result != code_ok) engine_fail(result, s.archive_name ? s.archive_name->c_str() : "");
}

// A split archive is split again at the size of its first split, unless
// the command line says otherwise.
void inherit_split_size() {
    engine_settings &s = run.settings;
    if (s.split_mode == splitting::refused) {
        // -s 0 (or -s -) means no splitting, whatever an earlier -s said.
        s.split_mode = splitting::none;
        s.split_size = 0;
    } else if (s.fix_mode == archive_fix::none && s.split_mode == splitting::none &&
               run.reader.input_split_total > 1) {
        const std::string first_split = input_split_path(*s.in_path, 0);
        int64_t size = -1;
        if (filetime(first_split.c_str(), nullptr, &size, nullptr, symlinks::follow) == 0) {
            emit_warning("Could not get info for input split: ", first_split.c_str());
            engine_fail(code_open, nullptr);
        }
        s.split_size = size;
        s.split_mode = splitting::split;
    }
    if (s.split_verbose && s.split_size != 0)
        emit_message_line("splitsize = ", format_offset_unsigned(static_cast<uint64_t>(s.split_size)).c_str());
}

void check_archive_presence() {
    const engine_settings &s = run.settings;
    const bool copying = s.run_action == archive_action::copy_entries;
    if (!run.reader.archive_exists && s.show_files_mode != show_files::none &&
        (s.name_state == name_word_state::archive_seen || copying))
        engine_fail(code_open, s.archive_name->c_str());
    if (run.entries.entry_count() == 0 && (s.run_action != archive_action::add || s.grow_archive))
        emit_warning(s.archive_name->c_str(), " not found or empty");
}

// -O with no file names copies the entries the patterns select.
void mark_entries_to_copy() {
    const engine_settings &s = run.settings;
    if (!s.out_path_given || s.name_state != name_word_state::archive_seen) return;
    const bool patterns = run.names.pattern_count > 0;
    for (zip_entry &entry : run.entries.entry_list)
        entry.mark = !patterns || pattern_filter(entry.external_name.c_str()) ? entry_mark::act : entry_mark::keep;
}

}  // namespace

void run_setup() {
    engine_settings &s = run.settings;
    if (s.show_debug) write_debug_line("Command line read\n");
    if (s.show_command) show_command_line();
    if (s.show_options) show_option_table();
    open_log_file();
    check_password_and_prefix();
    check_split_name();
    settle_dots_patterns_and_copy_mode();
    check_option_combinations();
    if (s.name_state == name_word_state::archive_name) archive_standard_input();
    if (s.archive_name && *s.archive_name == "-") {
        if (s.show_debug) write_debug_line("Zipping to stdout\n");
        run.setup.archive_on_stdout = 1;
    }
    settle_store_suffixes();
    correct_ignored_options();
    check_split_and_mode_combinations();
    read_archive();
    inherit_split_size();
    run.reader.input_split_number = 0;
    check_archive_presence();
    mark_entries_to_copy();
}
