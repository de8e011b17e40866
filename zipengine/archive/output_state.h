// The output archive being written: the files a failed or interrupted run
// must close and remove.
#pragma once
#include "frame/stream_handle.h"
#include "frame/temp_archive_path.h"

#include <cstdint>
#include <string>

struct output_state {
    // The file now being written: the temporary archive, the archive itself
    // in grow mode, or standard output; in split mode the current split.
    shared_stream temp_archive_stream;
    temp_path_text temp_archive_path;
    // The split that holds the current entry's local header: the same
    // stream as temp_archive_stream unless it was kept open across a
    // rollover, then with its own temporary path.
    shared_stream local_header_split_stream;
    std::string local_header_split_path;
    // Number of the split now being written, 0 for the first.
    uint64_t output_split_number = 0;
};
