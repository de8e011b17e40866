// The fix modes. -F copies a damaged but mostly intact archive, read
// leniently by the archive reader. -FF trusts no directory: it scans the
// input for ZIP records, copies every local entry it can read into a new
// archive and gives it a new central directory.
#pragma once
#include "util/exit_codes.h"

// The line that announces -F or -FF (with messages on).
void announce_fix_mode();

// The -FF run after the run set-up's checks: salvages the archive into a
// new temporary archive, writes its central directory and end records, puts
// it at the output path and ends the run (code 0, or the code of a failure
// of the output).
[[noreturn]] void salvage_archive();

// The salvage scan, which the archive reader hands over to under -FF: the
// entries it copies end up in the entry list, the archive comment it finds
// in the reader's state. Returns code_ok when the scan went through, else
// the code it stopped early with (after its warning): code_eof (reading was
// ended at the missing-split prompt), code_form (the input is named by a
// split other than the last), code_mem, code_abort (a split was not
// found), code_read (the input could not be positioned), code_write (the
// output could not be positioned). What was copied before stays.
engine_code salvage_scan_archive();
