// The archive reader's part of the run state: where reading the old
// archive stands.
#pragma once
#include <cstdint>

struct archive_reader_state {
    // Number of the split whose stream is open.
    uint64_t input_split_number = 0;
};
