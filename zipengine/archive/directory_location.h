// Finding the central directory of the archive being read: the end record,
// the Zip64 locator and record, and the offset correction for data in front
// of the archive.
#pragma once
#include "util/exit_codes.h"

#include <cstdint>

// What the end of central directory record says.
struct end_record_values {
    uint64_t after_signature = 0;  // stream position just after its signature
    uint16_t this_split = 0;
    uint16_t directory_split = 0;
    uint16_t total_entries = 0;
    uint32_t directory_size = 0;
    uint32_t directory_offset = 0;
};

// Where the directory is and how to read it.
struct directory_location {
    uint64_t split = 0;
    uint64_t offset = 0;         // corrected by the adjustment
    uint64_t total_entries = 0;
    int64_t adjustment = 0;      // real position minus recorded position
    bool adjust_entries = false; // the entries' local header offsets get it too
};

// Opens in_path, finds its last end record and reads it with the archive
// comment. code_ok, or the code the read ends with.
engine_code read_end_record(end_record_values &end);

// Checks what the split count and the options allow, measures the
// adjustment when asked to, and follows the Zip64 records to the directory.
engine_code locate_directory(const end_record_values &end, directory_location &where);
