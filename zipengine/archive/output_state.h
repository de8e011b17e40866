// The output archive being written: where every archive byte goes and how
// far it has come. Only the archive writer (archive/archive_writer.cpp) and
// the record writers change these fields; every other phase reads them or
// asks the writer to act.
#pragma once
#include "frame/stream_handle.h"
#include "frame/temp_archive_path.h"

#include <cstdint>
#include <string>

struct output_state {
    // The file now being written: the temporary archive, the archive itself
    // in grow mode, or standard output; in split mode the current split.
    shared_stream temp_archive_stream;
    temp_path_text temp_archive_path{crash_file::temp_archive};
    // Bytes written to the current split (to the whole output when not
    // splitting).
    uint64_t split_bytes_written = 0;
    // Number of the split now being written, 0 for the first.
    uint64_t output_split_number = 0;
    // Where the local header of the entry being written lies.
    uint64_t local_header_split = 0;
    uint64_t local_header_offset = 0;
    // The split that holds the current entry's local header: the same
    // stream as temp_archive_stream unless it was kept open across a
    // rollover, then with its own temporary path.
    shared_stream local_header_split_stream;
    temp_path_text local_header_split_path{crash_file::kept_split};
    // Data bytes written since the last local header.
    uint64_t entry_data_bytes = 0;
    // The central directory as written so far.
    uint64_t central_dir_start_split = UINT64_MAX;  // none written yet
    uint64_t central_dir_start_offset = 0;
    uint64_t central_entries_this_split = 0;
    uint64_t central_entries_written = 0;
    // Running offset of the output.
    uint64_t output_offset = 0;

    // Zip64 state of the record writers.
    int entry_needs_zip64 = 0;
    int archive_needs_zip64 = 0;
    uint64_t zip64_end_record_split = 0;
    uint64_t zip64_end_record_offset = 0;
};
