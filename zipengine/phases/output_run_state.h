// The output run's part of the run state: what it counts while it writes
// the new archive, and the buffer of its output stream.
#pragma once
#include "format/zip_entry.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

struct output_run_state {
    // The archive goes to the process's standard output.
    bool to_stdout = false;
    // Bytes of entries written or copied whole, and of those that could not
    // be read or were skipped.
    uint64_t good_bytes_done = 0;
    uint64_t bad_bytes_done = 0;
    // New files left out because they could not be read.
    uint64_t skipped_files = 0;
    // Entries read from the old archive: the first ones of the list.
    size_t old_entry_count = 0;
    // The new archive is complete in its place: only then may -m delete
    // the files moved into it (a listing or a failed run moved nothing).
    bool archive_complete = false;
    // Some input could not be read: the run ends with code 18.
    bool some_input_unreadable = false;
    // Entries whose file could not be read and whose old data was copied
    // over instead: listed in the central directory even under -FS.
    std::unordered_set<const zip_entry *> copied_over;
    // The output stream's buffer. The stream lives in run.output, which the
    // run state declares (and so resets and closes) before this member.
    std::unique_ptr<char[]> output_buffer;
};
