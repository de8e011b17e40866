// Reading an existing archive's end records and central directory into the
// entry list, and the ZIP signature helpers.
#pragma once
#include "archive/signature_scan.h"
#include "format/zip_entry.h"
#include "util/exit_codes.h"

#include <ctime>

// Reads the archive of in_path (when there is one) into the entry list and
// builds the lookup arrays. Returns code_ok or the code the run ends with
// (archive_name as context): code_eof, code_form, code_mem, code_abort,
// code_read, code_parms, code_open. With -FF it hands over to the salvage
// scan and returns code_ok.
engine_code scanzipf_reg();

// Bits of get_entry_unix_mtime's result.
inline constexpr int unix_time_modification = 1;
inline constexpr int unix_time_access = 2;
inline constexpr int unix_time_creation = 4;

// The entry's Unix times from its local, else its central extra block;
// returns the bits of the times found.
int get_entry_unix_mtime(const zip_entry &entry, time_t &access, time_t &modification, time_t &creation);
