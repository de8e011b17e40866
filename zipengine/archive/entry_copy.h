// Reading an entry's local header, and copying an existing entry unchanged
// into the new archive.
#pragma once
#include "format/zip_entry.h"
#include "util/exit_codes.h"

// Reads the local header of the central entry into local (made from the
// local header, with the central sizes). Results: code_ok, code_eof,
// code_form, code_mem, code_abort, code_read. The input stays open on
// success for the caller.
engine_code read_local_header(zip_entry &local, const zip_entry &central);

// Copies the entry's local header and data into the new archive and moves
// its disk_start and header_offset there. With -FF the entry comes from the
// salvage scan, the input standing just after its local header signature,
// and takes what the local header says. Results: code_ok, code_eof,
// code_form, code_mem, code_abort, code_temp, code_read.
engine_code zipcopy(zip_entry &entry);
