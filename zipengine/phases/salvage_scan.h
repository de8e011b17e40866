// What the files of the salvage scan (phases/fix_modes.h) share.
#pragma once
#include "util/exit_codes.h"

#include <string>

// What the scan carries from one record to the next.
struct salvage_scan {
    // A central header was handled since the last local entry.
    bool central_seen = false;
    // The result of the last entry copy.
    engine_code last_copy = code_ok;
    // The archive or one of its splits could be opened for reading.
    bool input_opened = false;
    // Why the archive itself could not be opened (0: it could).
    int archive_open_errno = 0;
};

// Handles the central directory header whose signature was just read: the
// copied entry of the same name and time takes what only the central
// header holds, and its local header in the new archive is written again.
// place is where the signature lies, as the scan's lines show it. Returns
// code_ok to go on, or code_write when the output could not be positioned.
engine_code salvage_central_header(salvage_scan &scan, const std::string &place);
