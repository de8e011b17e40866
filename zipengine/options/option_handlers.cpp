// One handler per option id.
#include <cstring>
#include <new>
#include <string.h>

#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "names/zip_suffix.h"
#include "options/option_loop.h"
#include "options/option_steps.h"
#include "options/option_table.h"
#include "reports/reports.h"
#include "trad_crypt.h"

namespace {

engine_settings &settings() { return run.settings; }

std::string take_value(option_use &use) { return std::move(use.value).value_or(std::string()); }

void set_action(int action) {
    if (settings().run_action != 1) engine_fail(16, "specify just one action");
    settings().run_action = action;
}

void set_recurse_mode(int mode) {
    if (settings().recurse_mode != 0 && settings().recurse_mode != mode)
        engine_fail(16, "do not specify both -r and -R");
    settings().recurse_mode = mode;
}

void start_dots() {
    if (settings().dot_blocks == 0) settings().dot_size = default_dot_size;
    settings().dot_blocks = -1;
}

// The built-in archive password, unless a password is set already.
void use_archive_password() {
    if (settings().encryption_password) return;
    char buffer[81];
    build_archive_password(buffer);
    try {
        settings().encryption_password.emplace(buffer);
    } catch (const std::bad_alloc &) {
        explicit_bzero(buffer, sizeof buffer);
        engine_fail(4, "was getting encryption password");
    }
    explicit_bzero(buffer, sizeof buffer);
}

// Remembers where the rearranged arg_vector will hold the password of the
// -P just parsed. Words that the parser moves later all come after it.
void note_secret_word(size_t secret_length) {
    const parser_state &p = run.options.parser;
    const bool names_skipped = p.first_name_index >= 0 && p.first_name_index < p.word_index;
    const size_t option_word = static_cast<size_t>(names_skipped ? p.first_name_index : p.word_index);
    if (p.word_position == position_value_next_word)
        run.options.secret_words.push_back({option_word + 1, run.frame.arg_vector[p.word_index + 1].size()});
    else
        run.options.secret_words.push_back({option_word, secret_length});
}

void report_and_end(void (*report)()) {
    report();
    end_run(0);
}

bool version_word_alone() {
    return run.options.parser.word_count == 2 && run.frame.arg_vector[1].size() == 2;
}

}  // namespace

void handle_option(option_use &use) {
    engine_settings &s = settings();
    const bool on = !use.negated;
    switch (use.id) {
    case '0': s.compression_level = 0; s.compression_method = 0; break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        s.compression_level = static_cast<int>(use.id - '0');
        break;
    case 'A': s.adjust_sfx = 1; break;
    case 'b': s.temp_dir_given = 1; s.temp_dir = take_value(use); break;
    case 'c': s.ask_entry_comments = 1; break;
    case 'd': set_action(0); break;
    case 'u': set_action(2); break;
    case 'f': set_action(3); break;
    case 'U': set_action(4); break;
    case opt_display_bytes: s.display_bytes = on; break;
    case opt_display_counts: s.display_counts = on; break;
    case opt_display_usize: s.display_usize = on; break;
    case opt_display_volume: s.display_volume = on; break;
    case opt_display_rate: s.display_rate = on; break;
    case opt_display_est_to_go: s.display_est_to_go = on; break;
    case opt_display_time: s.display_time = 1; break;
    case opt_display_dots:
        s.display_globaldots = 0;
        if (use.negated) s.dot_blocks = 0;
        else start_dots();
        break;
    case opt_display_globaldots:
        if (use.negated) {
            s.display_globaldots = 0;
        } else {
            s.display_globaldots = 1;
            start_dots();
        }
        break;
    case opt_dot_size: set_dot_size(take_value(use)); break;
    case 'D': s.dir_entries_on = 0; break;
    case opt_difference_archive: s.difference_mode = 1; s.selection_limited = 1; break;
    case 'e': use_archive_password(); break;
    case 'F': s.fix_mode = 1; break;
    case opt_fixfix: s.fix_mode = 2; break;
    case opt_fifo: s.read_fifos = on; break;
    case opt_filesync: s.filesync = 1; break;
    case opt_force_descriptors: s.force_descriptors = 1; break;
    case opt_force_zip64: s.zip64_mode = on; break;
    case 'g': s.grow_archive = 1; break;
    case 'h': report_and_end(print_short_help); break;
    case opt_more_help: report_and_end(print_extended_help); break;
    case 'i':
        s.selection_limited = 1;
        add_filter('i', take_value(use).c_str());
        break;
    case 'x': add_filter('x', take_value(use).c_str()); break;
    case 'j': s.keep_paths = use.negated; break;
    case 'J': s.strip_sfx = 1; break;
    case 'k': s.dos_names = 1; break;
    case 'l': s.line_end_mode = 1; break;
    case opt_from_crlf: s.line_end_mode = 2; break;
    case opt_logfile_path: s.log_path = take_value(use); break;
    case opt_log_append: s.log_append = on; break;
    case opt_log_info: s.log_info = on; break;
    case 'L': report_and_end(print_license); break;
    case 'm': s.move_files = 1; break;
    case opt_mm_not_used: engine_fail(16, "-mm not supported, Must_Match is -MM");
    case opt_must_match: s.must_match = 1; break;
    case 'n': s.store_suffixes = take_value(use); break;
    case opt_no_wild: s.no_wildcards = 1; break;
    case 'o': s.archive_time_latest = 1; break;
    case 'O': {
        s.out_path = archive_path(take_value(use));
        s.out_path_given = 1;
        break;
    }
    case 'p': emit_warning("-p (include path) is deprecated.  Use -j- instead", ""); break;
    case opt_prefix_path: s.path_prefix = take_value(use); break;
    case 'P': {
        std::string password = take_value(use);
        note_secret_word(password.size());
        if (s.encryption_password) explicit_bzero(s.encryption_password->data(), s.encryption_password->size());
        s.encryption_password = std::move(password);
        break;
    }
    case 'q':
        s.messages_on = 0;
        if (s.verbosity > 0) --s.verbosity;
        break;
    case 'r': set_recurse_mode(1); break;
    case 'R': set_recurse_mode(2); break;
    case opt_regex: s.bracket_wildcards = 1; break;
    case 's': set_split_size(take_value(use)); break;
    case opt_split_pause: s.force_descriptors = 1; s.split_mode = 2; break;
    case opt_split_bell: s.split_bell = 1; break;
    case opt_split_verbose: s.split_verbose = 1; break;
    case opt_show_command: s.show_command = 1; break;
    case opt_show_debug: s.show_debug = 1; break;
    case opt_show_options: s.show_options = 1; break;
    case opt_show_files: s.show_files_mode = use.negated ? 2 : 1; break;
    case opt_show_unicode: s.show_files_mode = use.negated ? 4 : 3; break;
    case opt_show_just_unicode: s.show_files_mode = use.negated ? 6 : 5; break;
    case 't': set_date(s.from_date, take_value(use), false); break;
    case opt_before_date: set_date(s.before_date, take_value(use), true); break;
    case 'T': s.test_after_write = 1; break;
    case opt_unzip_command: s.test_command = take_value(use); break;
    case opt_unicode: set_unicode_handling(take_value(use)); break;
    case 'v':
        if (version_word_alone()) report_and_end(print_version_report);
        s.messages_on = 1;
        ++s.verbosity;
        break;
    case opt_version: report_and_end(print_version_report); break;
    case opt_wild_stop_dirs: s.wild_stop_dirs = 1; break;
    case 'X': s.extra_fields_mode = use.negated ? 2 : 0; break;
    case 'y': s.store_symlinks = 1; break;
    case 'Y': engine_fail(16, "Option -Y (--encryption-method):  not yet implemented");
    case 'z': s.ask_archive_comment = 1; break;
    case 'Z': set_compression_method(take_value(use)); break;
    case '@': s.names_from_stdin = 1; break;
    default:
        engine_fail(16, format_message("no such option ID: %ld", static_cast<long>(use.id)));
    }
}
