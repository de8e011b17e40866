// Putting a newly written archive in the place of the old one.
#pragma once
#include <cstdio>

#include "util/exit_codes.h"

// Moves new_path over destination: a rename where it can (atomic, so the
// old file is there until the new one is), else a copy through the
// existing file, which keeps a symbolic link or further hard links pointing
// at the new contents, and also serves across devices. The new file is gone
// afterwards on success. The copy reports a new file it cannot open and a
// write error on report_stream (none: no report), which receives them
// whatever -q says.
// Returns 0, or an engine error code: 10 the new file
// cannot be opened, 11 read error, 14 write or close error, 15 the
// destination cannot be replaced or created.
engine_code replace(const char *destination, const char *new_path, std::FILE *report_stream);
