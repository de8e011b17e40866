// The archive reader's part of the run state: where reading the old
// archive stands, and what the reader found in it.
#pragma once
#include "archive/archive_input.h"

#include <array>
#include <cstdint>
#include <string>

struct archive_reader_state {
    // The open split of the archive being read, or none.
    archive_input input_archive_stream;
    // Number of the split whose stream is open.
    uint64_t input_split_number = 0;
    // Number of splits of the archive being read.
    uint64_t input_split_total = 0;
    // 0, or 1 + the number of an input split whose entries are being
    // skipped: set at the missing-split prompt, cleared by the copying code.
    uint64_t skip_split = 0;

    // What copy_entry_data's search for a data descriptor found.
    int descriptor_found = 0;
    uint64_t found_descriptor_crc = 0;
    uint64_t found_descriptor_compressed = 0;
    uint64_t found_descriptor_uncompressed = 0;

    // The archive file could be opened for reading.
    int archive_exists = 0;
    // The archive comment of the end record (its size is its length).
    std::string archive_comment;
    // Where the central directory starts in its split, offsets corrected.
    uint64_t central_dir_offset = 0;
    // Bytes in front of the first entry of split 0 (a self-extractor stub).
    uint64_t preamble_length = 0;

    // The last signature scan_to_next_signature found.
    std::array<unsigned char, 4> signature_bytes{};
    // Position just after the last signature of the directory scan.
    uint64_t signature_offset = 0;
};
