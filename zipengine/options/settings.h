// The engine's option settings. Every member's initializer is its start
// value: the run frame resets the whole run state, these included, at the
// start of every run (see frame/run_state.h).
//
// A setting with more than two states is an enum class; the values are
// those the option table documents (-fz- is zip64_records::never = 0, and
// so on), so a value shown as a number reads the same everywhere.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char *default_store_suffixes = ".Z:.zip:.zoo:.arc:.lzh:.arj";

// -d, -u, -f, -U; adding is the default.
enum class archive_action : int { delete_entries = 0, add = 1, update = 2, freshen = 3, copy_entries = 4 };

// -0 and -Z.
enum class compression_choice : int { per_entry = -1, store = 0, deflate = 8 };

// -X strips all but the critical extra fields, -X- keeps every one.
enum class extra_fields : int { strip = 0, usual = 1, keep_all = 2 };

// -fz and -fz-.
enum class zip64_records : int { where_needed = -1, never = 0, always = 1 };

// -UN: what a name whose UTF-8 and local forms disagree leads to.
enum class unicode_mismatch_action : int { quit = 0, warn = 1, ignore = 2, no_unicode = 3 };

// -F and -FF.
enum class archive_fix : int { none = 0, fix = 1, fix_harder = 2 };

// -r recurses into the named directories; -R recurses from the current
// directory, the names being patterns.
enum class recursion : int { none = 0, into_named_dirs = 1, patterns_from_here = 2 };

// -l and -ll.
enum class line_ends : int { keep = 0, lf_to_crlf = 1, crlf_to_lf = 2 };

// -s and -sp. A size of 0 or "-" refuses splitting.
enum class splitting : int { refused = -1, none = 0, split = 1, pause = 2 };

// -sf, -su, -sU list the names, the names with their escaped Unicode form,
// or the Unicode form alone; negated (-sf- ...) they list to the log only.
enum class show_files : int {
    none = 0,
    names = 1,
    names_to_log = 2,
    names_and_unicode = 3,
    names_and_unicode_to_log = 4,
    unicode = 5,
    unicode_to_log = 6,
};

// What the next name word of the command line is.
enum class name_word_state : int {
    archive_name = 0,      // the archive name is next
    archive_seen = 3,      // the archive name was taken, no name yet
    names_seen = 4,        // names follow
    recurse_patterns = 6,  // -R: every later name word is a pattern
};

struct engine_settings {
    archive_action run_action = archive_action::add;
    int compression_level = 6;
    compression_choice compression_method = compression_choice::per_entry;
    // Files with these suffixes are stored; none: no file for its suffix.
    std::optional<std::string> store_suffixes = default_store_suffixes;
    bool messages_on = true;
    int verbosity = 0;
    bool keep_paths = true;
    bool dir_entries_on = true;
    extra_fields extra_fields_mode = extra_fields::usual;
    zip64_records zip64_mode = zip64_records::where_needed;
    unicode_mismatch_action unicode_mismatch = unicode_mismatch_action::quit;
    bool escape_unicode = false;
    bool force_utf8 = false;
    archive_fix fix_mode = archive_fix::none;
    bool filesync = false;
    bool difference_mode = false;
    bool selection_limited = false;
    bool move_files = false;
    recursion recurse_mode = recursion::none;
    bool adjust_sfx = false;
    bool strip_sfx = false;
    bool dos_names = false;
    line_ends line_end_mode = line_ends::keep;
    bool store_symlinks = false;
    bool read_fifos = false;
    bool no_wildcards = false;
    bool wild_stop_dirs = false;
    bool bracket_wildcards = true;
    bool archive_time_latest = false;
    bool ask_entry_comments = false;
    bool ask_archive_comment = false;
    bool test_after_write = false;
    std::optional<std::string> test_command;
    bool temp_dir_given = false;
    std::optional<std::string> temp_dir;
    std::optional<std::string> out_path;
    std::optional<std::string> in_path;
    std::optional<std::string> archive_name;
    std::optional<std::string> path_prefix;
    std::optional<std::string> encryption_password;
    uint64_t from_date = 0;    // DOS date-time; 0: none
    uint64_t before_date = 0;  // DOS date-time; 0: none
    int64_t split_size = 0;
    splitting split_mode = splitting::none;
    bool split_bell = false;
    bool split_verbose = false;
    bool force_descriptors = false;
    show_files show_files_mode = show_files::none;
    std::optional<std::string> log_path;
    bool log_append = false;
    bool log_info = false;
    bool display_bytes = false;
    bool display_counts = false;
    bool display_usize = false;
    bool display_volume = false;
    bool display_rate = false;
    bool display_est_to_go = false;
    bool display_time = false;
    bool display_globaldots = false;
    int64_t dot_size = 0;    // bytes per progress dot; 0: no dots
    int64_t dot_blocks = 0;  // paces the dots; -1: no dot written yet

    // Variables of one run that engine_main keeps beside the options.
    bool grow_archive = false;
    bool must_match = false;
    bool show_command = false;
    bool show_debug = false;
    bool show_options = false;
    bool names_from_stdin = false;  // -@ given, the names not read yet
    bool stdin_held_names = false;  // -@ names were read from standard input
    name_word_state name_state = name_word_state::archive_name;
    int first_name_position = 0;    // arg_vector index of the first name; 0: none yet
    bool out_path_given = false;
    bool double_dash_seen = false;
};
