// Reading a file's bytes for its entry in blocks, with the line-end
// translation of -l (LF to CR LF) and -ll (CR LF to LF), keeping the
// entry's CRC-32 and byte count of what the entry will hold.
#pragma once
#include <cstddef>
#include <cstdint>

// What read_input_block returns when the read fails.
inline constexpr size_t input_read_failed = static_cast<size_t>(-1);

// Line-end translation of a file's bytes.
enum class line_end_translation {
    none,
    lf_to_crlf,  // -l
    crlf_to_lf,  // -ll
};

// Reads the next block of the run's input file (run.compression.input_fd)
// into buffer, translated as -l/-ll ask. Returns the number of bytes placed
// at the start of the buffer, 0 at the end of the file, input_read_failed
// when the read fails. Updates the entry's CRC and byte count.
size_t read_input_block(unsigned char *buffer, size_t size);
