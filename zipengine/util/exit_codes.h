// The engine's exit codes: what engine_main returns and what every failure
// names. Their report texts are in frame/error_table.h.
#pragma once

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
