// Putting a newly written archive in the place of the old one.
#pragma once
#include <cstdio>

#include "util/exit_codes.h"

// Moves new_path over destination so that the old archive survives every
// failure, a kill included, until the new one is complete under its name:
//  - a plain file, or no file yet: rename (atomic);
//  - a symbolic link: the new archive takes the place of the link's final
//    target (renamed beside it), so the link stays and sees it;
//  - on another device: copied into a temporary file beside the
//    destination, flushed to disk, then renamed over it;
//  - a file with a second hard link: a rename would cut the link, so its
//    contents are rewritten in place, after its new length has been
//    reserved, so that a full disk fails before an old byte is touched.
// The new file is gone afterwards on success and kept on failure. The copy
// reports a new file it cannot open and a write error on report_stream
// (none: no report), whatever -q says.
// Returns 0, or an engine error code: 4 no copy buffer, 10 the new file
// cannot be opened, 11 read error, 14 write, flush or close error, 15 the
// destination cannot be replaced or created.
engine_code replace(const char *destination, const char *new_path, std::FILE *report_stream);
