// The engine's exit codes and the texts of their error reports.
#pragma once

struct error_record {
    const char *short_name; // names the code; never printed
    const char *message;    // printed in the error report
    int flags;              // only error_flag_system_text has an effect
};

// The report also shows the system's text for the failure's error number.
inline constexpr int error_flag_system_text = 0x10;

inline constexpr int error_code_count = 21;
extern const error_record error_table[error_code_count];

// The codes by name, for the Parts that end runs with them.
enum engine_code : int {
    code_ok = 0,
    code_eof = 2,
    code_form = 3,
    code_mem = 4,
    code_logic = 5,
    code_big = 6,
    code_note = 7,
    code_test = 8,
    code_abort = 9,
    code_temp = 10,
    code_read = 11,
    code_none = 12,
    code_name = 13,
    code_write = 14,
    code_creat = 15,
    code_parms = 16,
    code_open = 18,
    code_comperr = 19,
    code_zip64 = 20,
};
