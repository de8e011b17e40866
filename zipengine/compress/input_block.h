// Reading a file's bytes for its entry in blocks, with the line-end
// translation of -l (LF to CR LF) and -ll (CR LF to LF), keeping the CRC-32
// and the count of the bytes the entry will hold.
#pragma once
#include "options/settings.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// What read_input_block returns when the read fails.
inline constexpr size_t input_read_failed = static_cast<size_t>(-1);

// The block a translating read judges a file on, text or binary, whatever
// the size of the reads that follow: the first half block of -l (its raw
// bytes expand into a 16 KB block) and the first 16 KB block less one of
// -ll.
inline constexpr size_t lf_to_crlf_judged_block = 8192;
inline constexpr size_t crlf_to_lf_judged_block = 16383;

// One input file being read. start() sets it up afresh for each entry.
struct input_file_reader {
    int input_fd = -1;         // 0 standard input, -1 none, else a descriptor
    int file_is_binary = -1;   // -1 undecided, 0 text, 1 binary
    uint32_t entry_crc = 0;    // of the bytes returned
    uint64_t entry_bytes_read = 0;
    // -ll: a raw byte held back at a block's end until the next byte shows
    // what it is (a CR may precede an LF; a Ctrl-Z is dropped only at the
    // end of the file).
    std::optional<unsigned char> held_raw;
    // A translated byte that did not fit the caller's last buffer.
    std::optional<unsigned char> pending_out;
    // The raw bytes of the judged block, read whole before the first
    // translation; reads take them before the rest of the file.
    std::vector<unsigned char> judged_block;
    size_t judged_block_used = 0;

    void start(int fd);
    // The next block, translated: the number of bytes placed at the start
    // of buffer, 0 at the end of the file, input_read_failed when the read
    // fails. Throws run_failure (code 6) when the count overflows.
    size_t read_block(line_ends mode, unsigned char *buffer, size_t size);
    // Whether the mode may make the file's bytes other than they are: a
    // translating mode, and a file not judged binary. Judges the file on
    // its first block now, as its first read would; a failed read leaves
    // that to the first read, and the answer is yes.
    bool may_translate(line_ends mode);

private:
    size_t read_translated(line_ends mode, unsigned char *buffer, size_t size);
    size_t read_crlf_to_lf(unsigned char *buffer, size_t size);
    size_t read_lf_to_crlf(unsigned char *buffer, size_t size);
    bool judge_first_block(line_ends mode);
    ssize_t read_raw(unsigned char *buffer, size_t size);
};

// read_block of the run's input file (run.compression.input) with the run's
// -l/-ll setting.
size_t read_input_block(unsigned char *buffer, size_t size);
