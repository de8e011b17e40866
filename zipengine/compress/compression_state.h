// Entry compression's part of the run state: the file being read and what
// has been read of it, and the run's deflate state.
#pragma once
#include <cstdint>

struct compression_state {
    // The file being read: 0 standard input, -1 none, else its descriptor.
    int input_fd = -1;
    // -1 undecided, 0 text, 1 binary: decided on the first block read with
    // a line-end translation.
    int file_is_binary = -1;
    // CRC-32 and count of the bytes read, after translation.
    uint32_t entry_crc = 0;
    uint64_t entry_bytes_read = 0;
};
