// Deflating one entry's data into a raw deflate stream (no zlib wrapper).
//
// A regular file is read into a buffer of at most whole_file_limit bytes
// and deflated in one call of libdeflate, about twice as fast as zlib at
// the same level and ratio. A file that fits is one stream, stored instead
// when it does not shrink; a larger one (or one that grew while read) goes
// chunk by chunk, the chunks' streams joined into one (deflate_join.h). A
// file of unknown size (standard input) goes through zlib's streaming
// deflate in 16 KB blocks. Memory is bounded whatever the file sizes: the
// buffer and its output room (about 2 x whole_file_limit), libdeflate's and
// zlib's states and two 16 KB blocks, created once per run and kept between
// entries.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct libdeflate_compressor;

inline constexpr size_t whole_file_limit = size_t{8} << 20;
inline constexpr size_t deflate_block_size = 16384;

// Reads the next block of the entry's file (read_input_block's results).
using deflate_source = std::function<size_t(unsigned char *buffer, size_t size)>;
// Writes bytes of the entry's data (the buffer may be changed, as the
// encrypting writer does); returns false on a short write.
using deflate_sink = std::function<bool(unsigned char *data, size_t length)>;
// Told the total input consumed so far, for the progress dots.
using deflate_progress = std::function<void(uint64_t consumed)>;

struct deflate_request {
    int64_t expected_size = -1;  // a regular file's size, else -1
    // The file may be written stored when its data do not shrink: the
    // local header can be rewritten with the stored method.
    bool may_store = false;
};

struct deflate_outcome {
    uint64_t bytes_in = 0;   // what the source gave
    uint64_t bytes_out = 0;  // what the sink was given
    bool stored = false;     // the source's bytes were written as they are
    bool text = false;       // the data look like text (zlib's rule)
};

class entry_deflater {
public:
    // whole_limit: the largest file read whole (tests make it small).
    explicit entry_deflater(int level, size_t whole_limit = whole_file_limit);
    ~entry_deflater();
    entry_deflater(const entry_deflater &) = delete;
    entry_deflater &operator=(const entry_deflater &) = delete;

    // Deflates all the source gives into the sink. zlib failures and short
    // writes end the run (codes 4, 5, 10).
    deflate_outcome deflate_entry(const deflate_request &request, const deflate_source &source,
                                  const deflate_sink &sink, const deflate_progress &progress);

    // Ends zlib's stream if it was started: zlib's result (Z_OK when it
    // never was).
    int end();

private:
    bool read_whole(const deflate_source &source, size_t capacity, size_t &length);
    bool read_chunk(const deflate_source &source, size_t capacity, size_t &length);
    size_t compress_buffer(size_t length);
    deflate_outcome deflate_whole(size_t length, const deflate_request &request,
                                  const deflate_sink &sink);
    deflate_outcome deflate_chunks(size_t length, const deflate_source &source, const deflate_sink &sink,
                                   const deflate_progress &progress);
    deflate_outcome deflate_streaming(const deflate_request &request, const deflate_source &source,
                                      const deflate_sink &sink, const deflate_progress &progress);
    deflate_outcome finish_streaming(deflate_outcome &outcome, const std::function<void()> &write_block);
    deflate_outcome complete_streaming(deflate_outcome &outcome);
    void start_zlib();
    void write_out(const deflate_sink &sink, unsigned char *data, size_t length);

    int level_;
    size_t whole_limit_;
    z_stream stream_{};
    bool zlib_started_ = false;
    std::unique_ptr<unsigned char[]> in_block_;
    std::unique_ptr<unsigned char[]> out_block_;
    libdeflate_compressor *whole_compressor_ = nullptr;
    std::unique_ptr<unsigned char[]> whole_in_;
    size_t whole_in_capacity_ = 0;
    std::unique_ptr<unsigned char[]> whole_out_;
    size_t whole_out_capacity_ = 0;
};

// zlib's text test of deflated data, applied to a block of bytes: binary
// when it holds a byte of 0-6, 14-25 or 28-31; text when it holds a TAB,
// LF, CR or a byte of 32 and above; else binary.
bool bytes_look_like_text(const unsigned char *data, size_t length);
