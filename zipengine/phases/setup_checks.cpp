/*
 * Checks and settles the parsed options in run.settings before any archive work starts. A refusal
 * goes through engine_fail with code_parms and does not return, so the run ends at the first one;
 * corrections instead warn, reset the options involved and let the run go on. The checks share
 * run.settings and run.setup, and their call order matters: settle_dots_patterns_and_copy_mode
 * sets copy_all_entries, which check_option_combinations requires for -F and -FF, and
 * correct_ignored_options may clear fix_mode before check_split_and_mode_combinations asks whether
 * a fix is running.
 */
#include "phases/setup_checks.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/name_compare.h"
#include "platform/file_identity.h"
#include "selection/name_selection.h"
#include "util/wiped_text.h"

namespace {

// Characters a -pp prefix may hold besides letters and digits; the same string is shown in the
// refusal so the user sees the allowed set.
constexpr const char *prefix_punctuation = "!@#$%^&()-_=+/[]{}|";
// 10 * 1024 * 1024 = 10485760 bytes: the dot size -v gets when neither a dot size nor dot blocks
// was given.
constexpr int64_t verbose_dot_size = 10 * 1024 * 1024;

// Being noreturn, every check after a call to this runs only when the earlier ones passed.
[[noreturn]] void refuse(const char *message) { engine_fail(code_parms, message); }

bool fixing() { return run.settings.fix_mode != archive_fix::none; }

// -s 0 (or -s -) refuses splitting: nothing to check or refuse for it.
bool splitting_asked() {
    const splitting mode = run.settings.split_mode;
    return mode == splitting::split || mode == splitting::pause;
}

bool ends_in_zip(const std::string &name) {
    // The size test keeps the pointer arithmetic inside the string; the last four characters are
    // compared case-insensitively, so "set.ZIP" passes and "set.zi" does not.
    return name.size() > 3 && strcasecmp(name.c_str() + name.size() - 4, ".zip") == 0;
}

void clear_password() { wipe_text(run.settings.encryption_password); }

// Method, -m, -r/-R and the comment questions mean nothing to -d and -U.
bool has_entry_work_options() {
    const engine_settings &s = run.settings;
    return s.compression_method != compression_choice::per_entry || s.move_files ||
           s.recurse_mode != recursion::none || s.ask_entry_comments || s.ask_archive_comment;
}

void reset_entry_work_options() {
    engine_settings &s = run.settings;
    s.compression_method = compression_choice::per_entry;
    s.move_files = false;
    s.recurse_mode = recursion::none;
    s.ask_entry_comments = false;
    s.ask_archive_comment = false;
}

}  // namespace

void check_password_and_prefix() {
    const engine_settings &s = run.settings;
    // Only a password that is present and empty is refused; no password at all passes.
    if (s.encryption_password && s.encryption_password->empty()) refuse("zero length password not allowed");
    if (!s.path_prefix) return;
    // Each byte is taken as unsigned char so isprint and isalnum get a valid value; a tab fails
    // the first test, while a space is printable but fails the second.
    for (unsigned char c : *s.path_prefix) {
        if (!std::isprint(c)) refuse("option -pp (--prefix_path), non-print char in prefix");
        if (!std::isalnum(c) && std::strchr(prefix_punctuation, c) == nullptr)
            refuse(format_message("option -pp (--prefix_path), only alphanum and \"%s\" allowed",
                                  prefix_punctuation));
    }
}

void check_split_name() {
    const engine_settings &s = run.settings;
    if (splitting_asked() && s.out_path && !ends_in_zip(*s.out_path))
        refuse("archive name must end in .zip for splits");
}

void settle_dots_patterns_and_copy_mode() {
    engine_settings &s = run.settings;
    // A dot size or dot block count the user gave is kept; only when both are zero does -v turn on
    // dots.
    if (s.verbosity > 0 && s.dot_size == 0 && s.dot_blocks == 0) s.dot_size = verbose_dot_size;
    if (!run.names.filter_list.empty()) build_pattern_table();
    // Output path given while the name state is archive_seen: the run becomes a copy of all
    // entries, which the fix check below depends on.
    if (s.out_path_given && s.name_state == name_word_state::archive_seen) {
        run.setup.copy_all_entries = 1;
        s.run_action = archive_action::copy_entries;
    }
    // A link (symbolic or hard) is another name of the input: writing the
    // output there would destroy the input.
    if (s.out_path_given && s.in_path && s.out_path &&
        (compare_names(s.in_path->c_str(), s.out_path->c_str()) == 0 ||
         same_file(s.in_path->c_str(), s.out_path->c_str())))
        refuse(format_message("--out path must be different than in path: %s", s.out_path->c_str()));
}

void check_option_combinations() {
    const engine_settings &s = run.settings;
    const bool copying = s.run_action == archive_action::copy_entries;
    if (fixing() && s.difference_mode) refuse("can't use --diff (-DF) with fix (-F or -FF)");
    // Copy mode without --out is accepted only while a show-files mode is set.
    if (copying && !s.out_path_given && s.show_files_mode == show_files::none)
        refuse("-U (--copy) requires -O (--out)");
    if (fixing() && !s.out_path_given) {
        emit_warning("fix options -F and -FF require --out:\n",
                     "                     zip -F indamagedarchive --out outfixedarchive");
        refuse("fix options require --out");
    }
    // copy_all_entries is set only by settle_dots_patterns_and_copy_mode, so that must have run
    // before this check.
    if (fixing() && !run.setup.copy_all_entries) refuse("no other actions allowed when fixing archive (-F or -FF)");
    if (s.difference_mode && !s.out_path_given) refuse("-DF (--diff) requires -O (--out)");
    if (s.difference_mode && (s.run_action == archive_action::delete_entries || copying))
        refuse("can't use --diff (-DF) with -d or -U");
    const bool no_file_names = s.first_name_position == 0 && run.names.command_line_names.empty();
    const bool updating = s.run_action == archive_action::update || s.run_action == archive_action::freshen;
    // Refused when not copying, patterns or recursion from here were asked for, no file names were
    // given, and either the name state is archive_name or the action is neither update nor
    // freshen.
    if (!copying && (s.recurse_mode == recursion::patterns_from_here || run.names.pattern_count > 0) &&
        no_file_names && (s.name_state == name_word_state::archive_name || !updating))
        refuse("nothing to select from");
}

void settle_store_suffixes() {
    engine_settings &s = run.settings;
    if (!s.store_suffixes) refuse("missing suffix list");
    // At level 9 nothing is compressed anyway, and a list that is just ";" or ":" names no suffix,
    // so the list is dropped.
    if (s.compression_level == 9 || *s.store_suffixes == ";" || *s.store_suffixes == ":")
        s.store_suffixes.reset();
}

void correct_ignored_options() {
    engine_settings &s = run.settings;
    // With -d the password is wiped as well as the entry options reset; copy mode below resets the
    // same options but keeps the password.
    if (s.run_action == archive_action::delete_entries && (has_entry_work_options() || s.encryption_password)) {
        emit_warning("invalid option(s) used with -d; ignored.", "");
        reset_entry_work_options();
        clear_password();
    }
    if (s.run_action == archive_action::copy_entries && has_entry_work_options()) {
        emit_warning("can't set method, move, recurse, or comments with copy mode.", "");
        reset_entry_work_options();
    }
    if (s.store_symlinks && s.dos_names) {
        emit_warning("can't use -y with -k, -y ignored", "");
        s.store_symlinks = false;
    }
    // The message is picked by fix mode; once fix_mode is none, fixing() is false for every later
    // check.
    if (s.fix_mode != archive_fix::none && s.adjust_sfx) {
        emit_warning(s.fix_mode == archive_fix::fix ? "can't use -F with -A, -F ignored"
                                                     : "can't use -FF with -A, -FF ignored",
                     "");
        s.fix_mode = archive_fix::none;
    }
    if (s.test_after_write && run.setup.archive_on_stdout) {
        s.test_after_write = false;
        emit_warning("can't use -T on stdout, -T ignored", "");
    }
}

void check_split_and_mode_combinations() {
    const engine_settings &s = run.settings;
    const bool on_stdout = run.setup.archive_on_stdout != 0;
    // A fix or -A refuses splitting here as well; check_split_name only checked the output name.
    if (splitting_asked() && (fixing() || s.adjust_sfx)) refuse("can't create split archive while fixing or adjusting\n");
    if (splitting_asked() && (s.run_action == archive_action::delete_entries || s.grow_archive || on_stdout))
        refuse("can't create split archive with -d or -g or on stdout\n");
    // With -sp each split goes where it is asked to go once it is full: no
    // tester could be handed the set, and old splits would already be gone.
    if (s.split_mode == splitting::pause && s.test_after_write)
        refuse("can't use -T (--test) with -sp (--split-pause)");
    // Filesync runs only with the plain add action and without -g.
    if (s.filesync && (s.run_action != archive_action::add || s.grow_archive))
        refuse("can't use -d, -f, -u, -U, or -g with filesync -FS\n");
    if (on_stdout && (s.run_action != archive_action::add || s.grow_archive))
        refuse("can't use -d, -f, -u, -U, or -g on stdout\n");
}
