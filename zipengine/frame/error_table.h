// The engine's exit codes and the texts of their error reports.
#pragma once
#include "util/exit_codes.h"

struct error_record {
    const char *short_name; // names the code; never printed
    const char *message;    // printed in the error report
    int flags;              // only error_flag_system_text has an effect
};

// The report also shows the system's text for the failure's error number.
inline constexpr int error_flag_system_text = 0x10;

inline constexpr int error_code_count = 21;
extern const error_record error_table[error_code_count];
