// The one reader of the old archive: the open split, read through bounded
// calls that say how many bytes really came, so no caller ever looks at
// bytes that were not read.
#pragma once
#include "frame/stream_handle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class archive_input {
public:
    bool is_open() const { return stream_ != nullptr; }
    FILE *stream() const { return stream_.get(); }

    // Opens path for reading in place of the split open now. False when it
    // cannot be opened; nothing is open then.
    bool open(const std::string &path);
    void close() { stream_.reset(); }

    // Reads at most size bytes; returns how many came (fewer at the end of
    // the split or on a read error).
    size_t read(void *data, size_t size);
    // True when all size bytes came.
    bool read_exact(void *data, size_t size);
    // Replaces out with the next size bytes; false when fewer came.
    bool read_block(std::vector<unsigned char> &out, size_t size);
    bool read_block(std::string &out, size_t size);
    // The next byte, or EOF.
    int read_byte();

    bool seek(uint64_t offset);
    // Seeks to size - back; false when the split is shorter or the seek fails.
    bool seek_from_end(uint64_t back);
    std::optional<uint64_t> position();

    // The stream reported a read error (not only the end of the split).
    bool failed() const;
    bool at_end() const;

private:
    stream_handle stream_;
};
