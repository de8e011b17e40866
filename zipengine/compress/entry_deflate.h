// Deflating one entry's data into a raw deflate stream (no zlib wrapper).
//
// A regular file is read into a buffer of at most whole_file_limit bytes
// and deflated by libdeflate, about twice as fast as zlib at the same level
// and ratio: up to a piece (deflate_piece_size) in one call on the run's
// thread; beyond, in pieces deflated at once on a few worker threads
// (deflate_workers.h) and joined into one stream (deflate_pieces.h), written
// as they come, a bounded number in flight; a file larger than the buffer
// (or one that grew while read) goes on piece by piece. A file under 16 KB
// (stored_fallback_limit) is stored instead when deflate does not shrink
// it; a larger one stays deflated. Small files of entries to come are read
// and deflated ahead on the workers (file_prefetch.h). A file of unknown
// size (standard input) goes through zlib's streaming deflate in 16 KB
// blocks.
//
// Memory is bounded whatever the file sizes. With B the whole-file buffer
// (8 MiB), P the piece (1 MiB), T the worker threads (at most 4) and R(n)
// libdeflate's output room for n bytes (n + 5 bytes per 10 KB or so):
//   the whole-file buffer, B + 64 KiB, and the run thread's output room,
//   R(P), kept between entries;
//   a file that fits, deflated in pieces: 2 + T outputs of R(P) in flight
//   (their input is the buffer);
//   or a larger file: 2 + T pieces in flight, each P of input and R(P);
//   files ahead: 2 + T at a time, each at most P + 1 and R(P);
//   T + 1 libdeflate compressors (652 KiB each at levels 2-9), zlib's
//   state (about 270 KiB) and two 16 KB blocks.
// With the defaults that is at most about 9 + 12 + 12 + 4 = 37 MiB (a
// 964 MB tree with a 600 MB file peaks at 29 MB resident). With no worker
// (threads 0) a file that fits goes in one call: 2B and no pieces.
#pragma once
#include "compress/deflate_workers.h"
#include "compress/file_prefetch.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct libdeflate_compressor;
struct deflate_piece;

inline constexpr size_t whole_file_limit = size_t{8} << 20;
// Only data under this size may be stored when deflate does not shrink
// them; larger data stay deflated.
inline constexpr size_t stored_fallback_limit = 16384;
inline constexpr size_t deflate_piece_size = size_t{1} << 20;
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
    // A file under stored_fallback_limit may be written stored when its
    // data do not shrink: the local header can be rewritten with the
    // stored method.
    bool may_store = false;

    // Whether data of length bytes may still be stored.
    bool storable(uint64_t length) const { return may_store && length < stored_fallback_limit; }
};

struct deflate_outcome {
    uint64_t bytes_in = 0;   // what the source gave
    uint64_t bytes_out = 0;  // what the sink was given
    bool stored = false;     // the source's bytes were written as they are
    bool text = false;       // deflate reports the data as text (deflate_text.h)
};

class entry_deflater {
public:
    // whole_limit: the largest file read whole; piece_limit: the largest
    // piece (tests make them small); threads: the workers (0: none, all
    // runs on the caller's thread).
    explicit entry_deflater(int level, size_t whole_limit = whole_file_limit,
                            size_t piece_limit = deflate_piece_size, unsigned threads = default_deflate_threads());
    ~entry_deflater();
    entry_deflater(const entry_deflater &) = delete;
    entry_deflater &operator=(const entry_deflater &) = delete;

    // Deflates all the source gives into the sink. zlib failures and short
    // writes end the run (codes 4, 5, 10).
    deflate_outcome deflate_entry(const deflate_request &request, const deflate_source &source,
                                  const deflate_sink &sink, const deflate_progress &progress);

    // Files of entries to come, read and deflated ahead: whether one more
    // may go now, the largest that may, and the going.
    bool ahead_has_room();
    size_t ahead_limit() const { return piece_limit_; }
    void deflate_ahead(const std::string &path, bool follow_links);
    // The entry's file, opened as fd, when it went ahead and is unchanged:
    // its data go to the sink as deflate_entry would write them, and the
    // outcome and the CRC-32 of the file's bytes come back.
    std::optional<deflate_outcome> deliver_ahead(const std::string &path, int fd, const deflate_request &request,
                                                 const deflate_sink &sink, const deflate_progress &progress,
                                                 uint32_t &crc);

    // Ends zlib's stream if it was started: zlib's result (Z_OK when it
    // never was). The workers are joined.
    int end();

private:
    bool read_whole(const deflate_source &source, size_t capacity, size_t &length);
    // Grows the whole-file buffer, which holds length bytes, to the reach of
    // the text judgement, read on from the source: the bytes now held;
    // ended: the source ended within them.
    size_t read_text_reach(size_t length, const deflate_source &source, bool &ended);
    libdeflate_compressor *compressor();
    size_t compress_buffer(size_t length);
    const std::shared_ptr<deflate_workers> &workers();
    std::shared_ptr<deflate_piece> make_piece(std::shared_ptr<unsigned char[]> input, size_t offset, size_t length,
                                              bool find_end);
    deflate_outcome deflate_whole(size_t length, const deflate_request &request,
                                  const deflate_sink &sink);
    deflate_outcome deflate_whole_pieces(size_t length, const deflate_request &request, const deflate_sink &sink);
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
    size_t piece_limit_;
    unsigned threads_;
    z_stream stream_{};
    bool zlib_started_ = false;
    std::unique_ptr<unsigned char[]> in_block_;
    std::unique_ptr<unsigned char[]> out_block_;
    libdeflate_compressor *whole_compressor_ = nullptr;
    // Shared with the pieces deflated from it.
    std::shared_ptr<unsigned char[]> whole_in_;
    size_t whole_in_capacity_ = 0;
    std::unique_ptr<unsigned char[]> whole_out_;
    size_t whole_out_capacity_ = 0;
    std::shared_ptr<deflate_workers> workers_;
    std::unique_ptr<file_prefetcher> ahead_;
};
