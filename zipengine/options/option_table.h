// The table of every option the engine knows, read by the command-line
// parser and by the option listing.
#pragma once
#include <cstdint>

// How an option takes its value.
enum option_value_type : int32_t {
    value_none = 0,      // no value
    value_required = 1,  // a value must follow
    value_optional = 2,  // a value may follow
    value_list = 3,      // like required; a value in the next word opens a list
    value_one_char = 4,  // exactly one character
    value_number = 5,    // an optional sign and digits
};

struct option_record {
    const char *short_name;   // without the "-"; "" when there is none
    const char *long_name;    // without the "--"; "" when there is none
    int32_t value_type;       // an option_value_type
    int32_t negatable;        // a trailing "-" negates the option
    uint64_t option_id;       // returned by next_option; 0 ends the table
    const char *description;  // for messages and the option listing
};

// Ids above the single characters. Rows sharing an id act as one option.
enum : uint64_t {
    opt_current_dir = 0x105,
    opt_display_bytes = 0x108,
    opt_display_counts = 0x109,
    opt_display_dots = 0x110,
    opt_display_est_to_go = 0x111,
    opt_force_descriptors = 0x112,
    opt_difference_archive = 0x114,
    opt_display_globaldots = 0x115,
    opt_display_rate = 0x116,
    opt_dot_size = 0x117,
    opt_display_time = 0x118,
    opt_display_usize = 0x119,
    opt_display_volume = 0x120,
    opt_fixfix = 0x121,
    opt_fifo = 0x122,
    opt_filesync = 0x123,
    opt_more_help = 0x124,
    opt_log_append = 0x127,
    opt_logfile_path = 0x128,
    opt_log_info = 0x129,
    opt_from_crlf = 0x130,
    opt_mm_not_used = 0x131,
    opt_must_match = 0x132,
    opt_no_wild = 0x134,
    opt_prefix_path = 0x135,
    opt_regex = 0x136,
    opt_split_bell = 0x137,
    opt_show_command = 0x138,
    opt_show_debug = 0x140,
    opt_show_files = 0x141,
    opt_show_options = 0x142,
    opt_split_pause = 0x143,
    opt_show_unicode = 0x144,
    opt_show_just_unicode = 0x145,
    opt_split_verbose = 0x146,
    opt_before_date = 0x147,
    opt_unzip_command = 0x148,
    opt_unicode = 0x149,
    opt_version = 0x150,
    opt_wild_stop_dirs = 0x152,
    opt_force_zip64 = 0x154,
    // Results of next_option that belong to no row.
    opt_name_word = 0xFFFF,
    opt_end = 0,
};

inline constexpr int option_row_count = 93;

// option_row_count rows, then a row of zeros.
extern const option_record option_table[option_row_count + 1];
