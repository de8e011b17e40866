// The engine's option settings. Every member's initializer is its start
// value: the run frame resets the whole run state, these included, at the
// start of every run (see run_state.h).
#pragma once
#include <cstdint>
#include <string>
#include <optional>

inline constexpr const char *default_store_suffixes = ".Z:.zip:.zoo:.arc:.lzh:.arj";

struct engine_settings {
    int run_action = 1;              // 0 delete, 1 add, 2 update, 3 freshen, 4 copy
    int compression_level = 6;
    int compression_method = -1;     // -1 chosen per entry, 0 store, 8 deflate
    std::string store_suffixes = default_store_suffixes;
    int messages_on = 1;
    int verbosity = 0;
    int keep_paths = 1;
    int dir_entries_on = 1;
    int extra_fields_mode = 1;
    int zip64_mode = -1;
    int unicode_mismatch = 0;
    int escape_unicode = 0;
    int force_utf8 = 0;
    int fix_mode = 0;
    int filesync = 0;
    int difference_mode = 0;
    int selection_limited = 0;
    int move_files = 0;
    int recurse_mode = 0;
    int adjust_sfx = 0;
    int strip_sfx = 0;
    int dos_names = 0;
    int line_end_mode = 0;
    int store_symlinks = 0;
    int read_fifos = 0;
    int no_wildcards = 0;
    int wild_stop_dirs = 0;
    int bracket_wildcards = 1;
    int archive_time_latest = 0;
    int ask_entry_comments = 0;
    int ask_archive_comment = 0;
    int test_after_write = 0;
    std::optional<std::string> test_command;
    int temp_dir_given = 0;
    std::optional<std::string> temp_dir;
    std::optional<std::string> out_path;
    std::optional<std::string> in_path;
    std::optional<std::string> archive_name;
    std::optional<std::string> path_prefix;
    std::optional<std::string> encryption_password;
    uint64_t from_date = 0;
    uint64_t before_date = 0;
    int64_t split_size = 0;
    int split_mode = 0;
    int split_bell = 0;
    int split_verbose = 0;
    int force_descriptors = 0;
    int show_files_mode = 0;
    std::optional<std::string> log_path;
    int log_append = 0;
    int log_info = 0;
    int display_bytes = 0;
    int display_counts = 0;
    int display_usize = 0;
    int display_volume = 0;
    int display_rate = 0;
    int display_est_to_go = 0;
    int display_time = 0;
    int display_globaldots = 0;
    int64_t dot_size = 0;
    int64_t dot_blocks = 0;

    // Variables of one run that engine_main keeps beside the options.
    int grow_archive = 0;
    int must_match = 0;
    int show_command = 0;
    int show_debug = 0;
    int show_options = 0;
    int names_from_stdin = 0;
    int name_state = 0;
    int first_name_position = 0;
    int out_path_given = 0;
    int double_dash_seen = 0;
};
