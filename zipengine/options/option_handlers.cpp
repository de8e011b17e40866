/*
 * Applies each parsed option to run.settings, one handle_option call per option in command-line
 * order, so a later option usually overwrites an earlier one. Values that need checking go to the
 * set_* readers, and actions and recursion modes pass through guards that end the run on a clash.
 * Help, licence and version options print their report and end the run at once. The -P handler
 * also reads the parser's current state to record where its password word will sit once the vector
 * is rearranged, so it must run before the parser is called again.
 */
#include "options/option_handlers.h"

#include <cstring>
#include <string.h>

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "options/name_words.h"
#include "options/option_loop.h"
#include "options/option_table.h"
#include "options/option_value_steps.h"
#include "reports/reports.h"
#include "trad_crypt.h"
#include "util/wiped_text.h"

namespace {

engine_settings &settings() { return run.settings; }

// An option given without a value yields an empty string; the value is moved out, so it can be
// taken only once.
std::string take_value(option_use &use) { return std::move(use.value).value_or(std::string()); }

// Any action other than add already recorded ends the run, so a second action is refused, even the
// same one repeated as in "-u -u".
void set_action(archive_action action) {
    if (settings().run_action != archive_action::add) engine_fail(code_parms, "specify just one action");
    settings().run_action = action;
}

// recursion::none counts as unset; repeating the same mode is accepted, and only a switch from one
// mode to the other fails.
void set_recurse_mode(recursion mode) {
    if (settings().recurse_mode != recursion::none && settings().recurse_mode != mode)
        engine_fail(code_parms, "do not specify both -r and -R");
    settings().recurse_mode = mode;
}

// Dots go on with dot_blocks -1. The size falls back to default_dot_size only when dots were off
// (dot_blocks 0), so a size chosen earlier through set_dot_size, which also leaves dot_blocks at
// -1, survives this call.
void start_dots() {
    if (settings().dot_blocks == 0) settings().dot_size = default_dot_size;
    settings().dot_blocks = -1;
}

// The built-in archive password, unless a password is set already.
void use_archive_password() {
    if (settings().encryption_password) return;
    // Wiped on every way out, so the password never stays on the stack.
    struct wiped_buffer {
        char text[81];
        ~wiped_buffer() { explicit_bzero(text, sizeof text); }
    } buffer;
    settings().encryption_password.emplace(build_archive_password(buffer.text));
}

// Remembers where the rearranged arg_vector will hold the password of the
// -P just parsed. Words that the parser moves later all come after it.
void note_secret_word(size_t secret_length) {
    const parser_state &p = run.options.parser;
    // With name words skipped before this option, move_option_words will rotate the option into
    // first_name_index, so the option word ends up there; otherwise it stays at word_index.
    const bool names_skipped = p.first_name_index >= 0 && p.first_name_index < p.word_index;
    const size_t option_word = static_cast<size_t>(names_skipped ? p.first_name_index : p.word_index);
    // When the value is the next word, that whole word is secret: for "zip arc.zip -P pw" the
    // option lands at 1 and "pw" at 2 with length 2. Otherwise the password is the tail of the
    // option word itself, as in "-Ppw" or "-P=pw".
    if (p.word_position == position_value_next_word)
        run.options.secret_words.push_back({option_word + 1, run.frame.arg_vector[p.word_index + 1].size()});
    else
        run.options.secret_words.push_back({option_word, secret_length});
}

void report_and_end(void (*report)()) {
    report();
    end_run(code_ok);
}

// True only for the command word plus one two-character word, so a lone "-v" prints the version
// report, while "-v" among other words raises the verbosity.
bool version_word_alone() {
    return run.options.parser.word_count == 2 && run.frame.arg_vector[1].size() == 2;
}

}  // namespace

void handle_option(option_use &use) {
    engine_settings &s = settings();
    const bool on = !use.negated;
    switch (use.id) {
    // -0 also forces stored entries; -1 to -9 change only the level, and id - '0' maps their
    // character ids to 1..9.
    case '0': s.compression_level = 0; s.compression_method = compression_choice::store; break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        s.compression_level = static_cast<int>(use.id - '0');
        break;
    case 'A': s.adjust_sfx = true; break;
    case 'b': s.temp_dir_given = true; s.temp_dir = take_value(use); break;
    case 'c': s.ask_entry_comments = true; break;
    case 'd': set_action(archive_action::delete_entries); break;
    case 'u': set_action(archive_action::update); break;
    case 'f': set_action(archive_action::freshen); break;
    case 'U': set_action(archive_action::copy_entries); break;
    case opt_display_bytes: s.display_bytes = on; break;
    case opt_display_counts: s.display_counts = on; break;
    case opt_display_usize: s.display_usize = on; break;
    case opt_display_volume: s.display_volume = on; break;
    case opt_display_rate: s.display_rate = on; break;
    case opt_display_est_to_go: s.display_est_to_go = on; break;
    case opt_display_time: s.display_time = true; break;
    // Per-block dots switch global dots off; the negated form turns dots off entirely by zeroing
    // dot_blocks.
    case opt_display_dots:
        s.display_globaldots = false;
        if (use.negated) s.dot_blocks = 0;
        else start_dots();
        break;
    case opt_display_globaldots:
        // The negated form clears only the global flag and leaves dot_blocks, so dots already on
        // stay on, per block.
        if (use.negated) {
            s.display_globaldots = false;
        } else {
            s.display_globaldots = true;
            start_dots();
        }
        break;
    case opt_dot_size: set_dot_size(take_value(use)); break;
    case 'D': s.dir_entries_on = false; break;
    // A difference archive also counts as a limited selection, as -i does.
    case opt_difference_archive: s.difference_mode = true; s.selection_limited = true; break;
    case 'e': use_archive_password(); break;
    case 'F': s.fix_mode = archive_fix::fix; break;
    case opt_fixfix: s.fix_mode = archive_fix::fix_harder; break;
    case opt_fifo: s.read_fifos = on; break;
    case opt_filesync: s.filesync = true; break;
    case opt_force_descriptors: s.force_descriptors = true; break;
    case opt_force_zip64: s.zip64_mode = on ? zip64_records::always : zip64_records::never; break;
    case 'g': s.grow_archive = true; break;
    case 'h': report_and_end(print_short_help); break;
    case opt_more_help: report_and_end(print_extended_help); break;
    case 'i':
        // -i limits the selection as well as adding an include filter, while -x below only adds an
        // exclude filter.
        s.selection_limited = true;
        add_filter('i', take_value(use).c_str());
        break;
    case 'x': add_filter('x', take_value(use).c_str()); break;
    // Inverted: plain -j sets keep_paths false, and -j- sets it true.
    case 'j': s.keep_paths = use.negated; break;
    case 'J': s.strip_sfx = true; break;
    case 'k': s.dos_names = true; break;
    case 'l': s.line_end_mode = line_ends::lf_to_crlf; break;
    case opt_from_crlf: s.line_end_mode = line_ends::crlf_to_lf; break;
    case opt_logfile_path: s.log_path = take_value(use); break;
    case opt_log_append: s.log_append = on; break;
    case opt_log_info: s.log_info = on; break;
    case 'L': report_and_end(print_license); break;
    case 'm': s.move_files = true; break;
    case opt_mm_not_used: engine_fail(code_parms, "-mm not supported, Must_Match is -MM");
    case opt_must_match: s.must_match = true; break;
    case 'n': {
        // An empty list is no list: the run set-up refuses it.
        std::string suffixes = take_value(use);
        if (suffixes.empty()) s.store_suffixes.reset();
        else s.store_suffixes = std::move(suffixes);
        break;
    }
    case opt_no_wild: s.no_wildcards = true; break;
    case 'o': s.archive_time_latest = true; break;
    case 'O': {
        s.out_path = archive_path(take_value(use));
        s.out_path_given = true;
        break;
    }
    case 'p': emit_warning("-p (include path) is deprecated.  Use -j- instead", ""); break;
    case opt_prefix_path: s.path_prefix = take_value(use); break;
    case 'P': {
        std::string password = take_value(use);
        // note_secret_word must run now, while the parser state still describes this -P; the next
        // next_option call moves the words. wipe_text gets the previous password before the move
        // replaces it.
        note_secret_word(password.size());
        wipe_text(s.encryption_password);
        s.encryption_password = std::move(password);
        break;
    }
    case 'q':
        // -q silences messages and lowers verbosity, but not below 0; -v below does the reverse,
        // so "-v -q" takes the -v's count back off and leaves messages off.
        s.messages_on = false;
        if (s.verbosity > 0) --s.verbosity;
        break;
    case 'r': set_recurse_mode(recursion::into_named_dirs); break;
    case 'R': set_recurse_mode(recursion::patterns_from_here); break;
    case opt_regex: s.bracket_wildcards = true; break;
    case 's': set_split_size(take_value(use)); break;
    // Pause mode also forces data descriptors; set_split_size only turns split_mode from none into
    // split, so a split size given after this keeps the pause mode.
    case opt_split_pause: s.force_descriptors = true; s.split_mode = splitting::pause; break;
    case opt_split_bell: s.split_bell = true; break;
    case opt_split_verbose: s.split_verbose = true; break;
    case opt_show_command: s.show_command = true; break;
    case opt_show_debug: s.show_debug = true; break;
    case opt_show_options: s.show_options = true; break;
    // The negated forms of these three options choose the *_to_log variants.
    case opt_show_files: s.show_files_mode = on ? show_files::names : show_files::names_to_log; break;
    case opt_show_unicode:
        s.show_files_mode = on ? show_files::names_and_unicode : show_files::names_and_unicode_to_log;
        break;
    case opt_show_just_unicode: s.show_files_mode = on ? show_files::unicode : show_files::unicode_to_log; break;
    // Both date options share set_date; before_date only picks which option the error message
    // names.
    case 't': set_date(s.from_date, take_value(use), false); break;
    case opt_before_date: set_date(s.before_date, take_value(use), true); break;
    case 'T': s.test_after_write = true; break;
    case opt_unzip_command: s.test_command = take_value(use); break;
    case opt_unicode: set_unicode_handling(take_value(use)); break;
    case 'v':
        if (version_word_alone()) report_and_end(print_version_report);
        s.messages_on = true;
        ++s.verbosity;
        break;
    case opt_version: report_and_end(print_version_report); break;
    case opt_wild_stop_dirs: s.wild_stop_dirs = true; break;
    // -X picks strip, and -X- picks keep_all.
    case 'X': s.extra_fields_mode = on ? extra_fields::strip : extra_fields::keep_all; break;
    case 'y': s.store_symlinks = true; break;
    case 'Y': engine_fail(code_parms, "Option -Y (--encryption-method):  not yet implemented");
    case 'z': s.ask_archive_comment = true; break;
    case 'Z': set_compression_method(take_value(use)); break;
    case '@': s.names_from_stdin = true; break;
    default:
        // Reached for a table id with no case here; the id is printed as a number.
        engine_fail(code_parms, format_message("no such option ID: %ld", static_cast<long>(use.id)));
    }
}
