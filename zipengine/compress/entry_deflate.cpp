/*
 * Turns one entry's data into deflated or stored bytes for the archive, choosing a path by what
 * deflate_entry can learn of the size. A known size is read into a reusable whole-file buffer; a
 * file that ends inside it is compressed by libdeflate in one call, or split into pieces for the
 * worker threads and joined. A file that fills the buffer goes on as pieces read one at a time,
 * and an unknown size goes through a raw zlib stream. Buffers, the libdeflate compressor, workers,
 * prefetcher and zlib stream live across entries until end() frees them. When the request allows
 * it and deflating does not shrink the data, the raw bytes are written instead.
 */
#include "compress/entry_deflate.h"

#include "compress/deflate_join.h"
#include "compress/deflate_pieces.h"
#include "compress/deflate_text.h"
#include "compress/input_block.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <libdeflate.h>
#include <sys/stat.h>

namespace {

// A file grows its whole-file buffer by this much beyond its size.
constexpr size_t whole_file_slack = 65536;

// A failed read ends the file's data, as its end does.
size_t usable(size_t got) { return got == input_read_failed ? 0 : got; }

// Ends the run with a logic error carrying a zlib-style code; the libdeflate paths pass
// Z_BUF_ERROR because libdeflate gives no code of its own.
[[noreturn]] void fail_deflate(int result) {
    engine_fail(code_logic, format_message("unexpected zlib deflate error %d", result));
}

// Reads into the buffer until it is full or the file ends: false when full
// (more may follow).
bool read_into(const deflate_source &source, unsigned char *buffer, size_t capacity, size_t &length) {
    // A source may return fewer bytes than asked before its end, so reading loops until a zero.
    // Example: capacity 10, reads of 6 and 4 return false (full) even if the file had exactly 10
    // bytes, since its end is only seen on a further read.
    length = 0;
    while (length < capacity) {
        size_t got = usable(source(buffer + length, capacity - length));
        if (got == 0)
            return true;
        length += got;
    }
    return false;
}

// A piece back from the workers, or the run's end as the run's thread
// would have ended it.
void check_piece(const deflate_piece &piece) {
    // Every outcome other than done ends the run, either here or through the Z_BUF_ERROR failure
    // after the switch.
    switch (piece.outcome) {
    case deflate_piece::state::done:
        return;
    case deflate_piece::state::no_compressor:
        engine_fail(code_mem, "cannot initialize zlib deflate");
    case deflate_piece::state::not_joinable:
        engine_error("deflated chunk not joined");
    case deflate_piece::state::waiting:
    case deflate_piece::state::not_compressed:
        break;
    }
    fail_deflate(Z_BUF_ERROR);
}

// The bytes of one piece in the joined stream: what it opens with, then
// the closing bytes.
struct joined_piece {
    // For a piece without find_end, opened is all it produced and closed stays 0; otherwise opened
    // is the output kept up to its end point and closing holds the bytes the joiner appends.
    const deflate_piece *piece;
    size_t opened;
    unsigned char closing[deflate_chunk_joiner::closing_bytes];
    size_t closed;
};

} // namespace

// The level is clamped to 0..9, and piece_limit_ is capped at whole_limit_ but kept at least 1, so
// the piece count division never divides by zero (a piece_limit of 0 becomes 1).
entry_deflater::entry_deflater(int level, size_t whole_limit, size_t piece_limit, unsigned threads)
    : level_(std::clamp(level, 0, 9)), whole_limit_(whole_limit),
      piece_limit_(std::max<size_t>(std::min(piece_limit, whole_limit), 1)), threads_(threads) {}

entry_deflater::~entry_deflater() { end(); }

// Returns deflateEnd's result, or Z_OK when no zlib stream was started; a second call finds
// nothing left to release and returns Z_OK.
int entry_deflater::end() {
    ahead_.reset();
    workers_.reset();
    int result = Z_OK;
    if (zlib_started_) {
        zlib_started_ = false;
        result = deflateEnd(&stream_);
    }
    if (whole_compressor_ != nullptr) {
        libdeflate_free_compressor(whole_compressor_);
        whole_compressor_ = nullptr;
    }
    in_block_.reset();
    out_block_.reset();
    whole_in_.reset();
    whole_in_capacity_ = 0;
    whole_out_.reset();
    whole_out_capacity_ = 0;
    return result;
}

void entry_deflater::write_out(const deflate_sink &sink, unsigned char *data, size_t length) {
    // Zero-length writes never reach the sink; a refused write ends the run with code_temp.
    if (length > 0 && !sink(data, length))
        engine_fail(code_temp, "error writing to zipfile");
}

deflate_outcome entry_deflater::deflate_entry(const deflate_request &request, const deflate_source &source,
                                              const deflate_sink &sink, const deflate_progress &progress) {
    // An unknown or zero size goes straight to the zlib stream, with nothing buffered.
    if (request.expected_size <= 0)
        return deflate_streaming(request, source, sink, progress);
    // The slack lets an unchanged file end before the buffer is full, so read_into reports it as
    // whole. Example: expected 100000 with a 1 MiB limit gives capacity 165536; the read ends at
    // 100000, so the file takes a whole-file path. With a 131072 limit the buffer fills, and
    // deflate_chunks takes over.
    uint64_t wanted = static_cast<uint64_t>(request.expected_size) + whole_file_slack;
    // The sum is formed in 64 bits and capped at whole_limit_, so the capacity fits in size_t.
    size_t capacity = wanted < whole_limit_ ? static_cast<size_t>(wanted) : whole_limit_;
    size_t length = 0;
    bool whole = read_whole(source, capacity, length);
    // Progress is reported once here with all the bytes read so far; only deflate_chunks reports
    // again.
    progress(length);
    if (!whole)
        return deflate_chunks(length, source, sink, progress);
    if (length > piece_limit_ && threads_ > 0)
        return deflate_whole_pieces(length, request, sink);
    return deflate_whole(length, request, sink);
}

bool entry_deflater::read_whole(const deflate_source &source, size_t capacity, size_t &length) {
    // The buffer only grows, and the old one is released before the larger one is allocated;
    // pieces still holding the old buffer keep it alive through their shared pointers.
    if (whole_in_capacity_ < capacity) {
        whole_in_.reset();
        whole_in_.reset(new unsigned char[capacity]);
        whole_in_capacity_ = capacity;
    }
    return read_into(source, whole_in_.get(), capacity, length);
}

libdeflate_compressor *entry_deflater::compressor() {
    // Allocated on first use at level_ and kept until end(); a failed allocation is reported as a
    // memory error.
    if (whole_compressor_ == nullptr) {
        whole_compressor_ = libdeflate_alloc_compressor(level_);
        if (whole_compressor_ == nullptr)
            engine_fail(code_mem, "cannot initialize zlib deflate");
    }
    return whole_compressor_;
}

const std::shared_ptr<deflate_workers> &entry_deflater::workers() {
    // Created on first use with the level and thread count, and shared with pipelines and the
    // prefetcher.
    if (!workers_)
        workers_ = std::make_shared<deflate_workers>(level_, threads_);
    return workers_;
}

std::shared_ptr<deflate_piece> entry_deflater::make_piece(std::shared_ptr<unsigned char[]> input, size_t offset,
                                                          size_t length, bool find_end) {
    auto piece = std::make_shared<deflate_piece>();
    // The piece shares ownership of its input buffer, so the bytes stay alive while a worker
    // compresses them, even if whole_in_ is replaced.
    piece->input = std::move(input);
    piece->offset = offset;
    piece->length = length;
    piece->find_end = find_end;
    // Output room is libdeflate's worst-case bound for the piece, which needs the compressor, so
    // this may allocate it.
    piece->output_room = libdeflate_deflate_compress_bound(compressor(), length);
    piece->output.reset(new unsigned char[piece->output_room]);
    return piece;
}

size_t entry_deflater::compress_buffer(size_t length) {
    compressor();
    // The output buffer is at least the bound, so the output always fits and a result of 0 can
    // only mean the compression failed.
    size_t bound = libdeflate_deflate_compress_bound(whole_compressor_, length);
    if (whole_out_capacity_ < bound) {
        whole_out_.reset();
        whole_out_.reset(new unsigned char[bound]);
        whole_out_capacity_ = bound;
    }
    size_t produced =
        libdeflate_deflate_compress(whole_compressor_, whole_in_.get(), length, whole_out_.get(), bound);
    if (produced == 0)
        fail_deflate(Z_BUF_ERROR);
    return produced;
}

deflate_outcome entry_deflater::deflate_whole(size_t length, const deflate_request &request,
                                              const deflate_sink &sink) {
    deflate_outcome outcome;
    outcome.bytes_in = length;
    // The text bit is judged on the input before compression, the same way on every path.
    outcome.text = deflate_judges_text(whole_in_.get(), length, level_);
    size_t produced = compress_buffer(length);
    // Example: 100 storable bytes that deflate to 100 or more are written raw, with stored set and
    // bytes_out 100.
    if (request.storable(length) && produced >= length) {
        write_out(sink, whole_in_.get(), length);
        outcome.stored = true;
        outcome.bytes_out = length;
        return outcome;
    }
    write_out(sink, whole_out_.get(), produced);
    outcome.bytes_out = produced;
    return outcome;
}

bool entry_deflater::ahead_has_room() {
    // The prefetcher is created on first use and shares the worker pool with entry deflation.
    if (!ahead_)
        ahead_ = std::make_unique<file_prefetcher>(workers(), threads_ + 2, piece_limit_, level_);
    return ahead_->has_room();
}

void entry_deflater::deflate_ahead(const std::string &path, bool follow_links) {
    if (ahead_has_room())
        ahead_->add(path, follow_links);
}

std::optional<deflate_outcome> entry_deflater::deliver_ahead(const std::string &path, int fd,
                                                             const deflate_request &request,
                                                             const deflate_sink &sink,
                                                             const deflate_progress &progress, uint32_t &crc) {
    if (!ahead_)
        return std::nullopt;
    std::shared_ptr<prefetched_file> file = ahead_->take(path);
    struct stat status;
    // The prefetched work is used only when the open file's identity still matches the one
    // examined when it was deflated; otherwise the caller deflates the file itself.
    if (!file || !file->usable || fstat(fd, &status) != 0 || !(identity_of(status) == file->identity))
        return std::nullopt;
    // As deflate_whole writes it.
    deflate_outcome outcome;
    outcome.bytes_in = file->length;
    outcome.text = file->text;
    progress(file->length);
    if (request.storable(file->length) && file->produced >= file->length) {
        write_out(sink, file->data.get(), file->length);
        outcome.stored = true;
        outcome.bytes_out = file->length;
    } else {
        write_out(sink, file->output.get(), file->produced);
        outcome.bytes_out = file->produced;
    }
    // crc is written only when prefetched data is delivered.
    crc = file->crc;
    return outcome;
}

void entry_deflater::start_zlib() {
    // The blocks are allocated once and reused for every streamed entry.
    if (!in_block_)
        in_block_.reset(new unsigned char[deflate_block_size]);
    if (!out_block_)
        out_block_.reset(new unsigned char[deflate_block_size]);
    if (zlib_started_)
        return;
    const char *linked = zlibVersion();
    // Only a different first character of the version string is fatal; other differences only
    // warn.
    bool incompatible = linked[0] != ZLIB_VERSION[0];
    if (!incompatible && strcmp(linked, ZLIB_VERSION) != 0 && run.frame.message_stream != nullptr)
        fprintf(run.frame.message_stream, "        warning:  different zlib version (expected %s, using %s)\n",
                ZLIB_VERSION, linked);
    stream_ = z_stream{};
    // Negative window bits make zlib write raw deflate data with no zlib header or trailer.
    int result = deflateInit2(&stream_, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Set before the result is checked, so end() calls deflateEnd on a stream whose init failed.
    zlib_started_ = true;
    if (result == Z_MEM_ERROR)
        engine_fail(code_mem, "cannot initialize zlib deflate");
    if (result != Z_OK)
        engine_fail(code_logic, format_message("zlib deflateInit failure (%d)", result));
    if (incompatible)
        engine_fail(code_logic,
                    format_message("incompatible zlib version (expected %s, found %s)", ZLIB_VERSION, linked));
}

deflate_outcome entry_deflater::deflate_whole_pieces(size_t length, const deflate_request &request,
                                                     const deflate_sink &sink) {
    deflate_outcome outcome;
    outcome.bytes_in = length;
    outcome.text = deflate_judges_text(whole_in_.get(), length, level_);
    // A file that may still be stored is joined whole before anything is
    // written; any other goes out piece by piece as the pieces come.
    const bool storable = request.storable(length);
    // Example: length 2500 with pieces of 1000 gives 3 pieces of 1000, 1000 and 500; only the last
    // is submitted with find_end false.
    const size_t count = (length + piece_limit_ - 1) / piece_limit_;
    // A storable file keeps every piece in flight at once, because nothing can be written until
    // the total size decides between stored and deflated.
    deflate_pipeline pipeline(workers(), storable ? count : threads_ + 2);
    size_t offset = 0;
    auto fill = [&] {
        for (; !pipeline.full() && offset < length; offset += piece_limit_) {
            size_t size = std::min(piece_limit_, length - offset);
            pipeline.submit(make_piece(whole_in_, offset, size, offset + size < length));
        }
    };
    std::vector<std::shared_ptr<deflate_piece>> held;
    std::vector<joined_piece> joined;
    deflate_chunk_joiner joiner;
    uint64_t produced = 0;
    fill();
    while (!pipeline.empty()) {
        std::shared_ptr<deflate_piece> piece = pipeline.take();
        check_piece(*piece);
        // Refilling right after each take keeps the workers busy while this piece is joined and
        // written.
        fill();
        joined_piece join{piece.get(), piece->produced, {}, 0};
        // Pieces other than the last are cut at their end point and given closing bytes, so that
        // the pieces join into one deflate stream.
        if (piece->find_end) {
            join.opened = joiner.open_piece(piece->output.get(), *piece->end);
            join.closed = joiner.close_piece(false, join.closing);
        }
        produced += join.opened + join.closed;
        if (storable) {
            held.push_back(std::move(piece));
            joined.push_back(join);
            continue;
        }
        write_out(sink, piece->output.get(), join.opened);
        write_out(sink, join.closing, join.closed);
    }
    // The pieces are held until now, so the raw bytes can still replace them when the joined
    // stream is not smaller.
    if (storable && produced >= length) {
        write_out(sink, whole_in_.get(), length);
        outcome.stored = true;
        outcome.bytes_out = length;
        return outcome;
    }
    for (joined_piece &join : joined) {
        write_out(sink, join.piece->output.get(), join.opened);
        write_out(sink, join.closing, join.closed);
    }
    outcome.bytes_out = produced;
    return outcome;
}

size_t entry_deflater::read_text_reach(size_t length, const deflate_source &source, bool &ended) {
    ended = false;
    // This is only reached after the buffer filled, so a shorter length means whole_limit_ is
    // below the text reach.
    if (length >= deflate_text_reach)
        return length;
    // The bytes already read are copied into a new shared buffer; the old one is freed once no
    // piece holds it.
    std::shared_ptr<unsigned char[]> grown(new unsigned char[deflate_text_reach]);
    memcpy(grown.get(), whole_in_.get(), length);
    whole_in_ = std::move(grown);
    whole_in_capacity_ = deflate_text_reach;
    size_t more = 0;
    // ended becomes true when the source ends before the larger buffer is full.
    ended = read_into(source, whole_in_.get() + length, deflate_text_reach - length, more);
    return length + more;
}

deflate_outcome entry_deflater::deflate_chunks(size_t length, const deflate_source &source,
                                               const deflate_sink &sink, const deflate_progress &progress) {
    deflate_outcome outcome;
    // The data outgrew the buffer (-l may double a file), maybe before
    // deflate's first block ends: the text bit is judged on all that block
    // may cover, as on every other way of deflating.
    bool ended = false;
    const size_t held = read_text_reach(length, source, ended);
    outcome.text = deflate_judges_text(whole_in_.get(), held, level_);
    // The pieces take the bytes read on for that first, as the source would
    // have given them; a source that ended gives nothing more.
    size_t served = length;
    // Replays the bytes read past length for the text check before reading the source again, so
    // the pieces see the data in its original order.
    const deflate_source rest = [&](unsigned char *buffer, size_t size) -> size_t {
        if (served < held) {
            const size_t taken = std::min(size, held - served);
            memcpy(buffer, whole_in_.get() + served, taken);
            served += taken;
            return taken;
        }
        return ended ? 0 : source(buffer, size);
    };
    // The whole-file buffer was filled: its pieces come first, then pieces
    // read one by one. A piece read short ends the file.
    deflate_pipeline pipeline(workers(), threads_ + 2);
    size_t offset = 0;
    bool at_end = false;
    auto fill = [&] {
        while (!pipeline.full() && !at_end) {
            if (offset < length) {
                size_t size = std::min(piece_limit_, length - offset);
                // Every piece from the filled buffer has find_end set, because more data follows
                // it.
                pipeline.submit(make_piece(whole_in_, offset, size, true));
                offset += size;
                continue;
            }
            std::shared_ptr<unsigned char[]> buffer(new unsigned char[piece_limit_]);
            size_t size = 0;
            // Each piece read from the source gets its own buffer; a short read sets at_end, and
            // that piece is the last, without find_end.
            at_end = read_into(rest, buffer.get(), piece_limit_, size);
            if (size > 0)
                pipeline.submit(make_piece(std::move(buffer), 0, size, !at_end));
        }
    };
    deflate_chunk_joiner joiner;
    unsigned char closing[deflate_chunk_joiner::closing_bytes];
    fill();
    while (!pipeline.empty()) {
        std::shared_ptr<deflate_piece> piece = pipeline.take();
        check_piece(*piece);
        fill();
        if (!piece->find_end) {
            write_out(sink, piece->output.get(), piece->produced);
            outcome.bytes_out += piece->produced;
        } else {
            size_t opened = joiner.open_piece(piece->output.get(), *piece->end);
            write_out(sink, piece->output.get(), opened);
            // fill() has already run, so an empty pipeline here means no piece follows; in that
            // case the joiner ends the stream. This covers a file that ends exactly on a piece
            // boundary.
            size_t closed = joiner.close_piece(pipeline.empty(), closing);
            write_out(sink, closing, closed);
            outcome.bytes_out += opened + closed;
        }
        // Progress counts input consumed by pieces written, not input read.
        outcome.bytes_in += piece->length;
        progress(outcome.bytes_in);
    }
    return outcome;
}

deflate_outcome entry_deflater::deflate_streaming(const deflate_request &request, const deflate_source &source,
                                                  const deflate_sink &sink, const deflate_progress &progress) {
    start_zlib();
    unsigned char *in = in_block_.get();
    unsigned char *out = out_block_.get();
    deflate_outcome outcome;
    stream_.next_out = out;
    stream_.avail_out = deflate_block_size;
    auto write_block = [&] {
        write_out(sink, out, deflate_block_size - stream_.avail_out);
        stream_.next_out = out;
        stream_.avail_out = deflate_block_size;
    };

    {
        // Up to two reads fill the first block; a second read returning nothing shows that the
        // whole file fits in one block.
        size_t length = usable(source(in, deflate_block_size));
        if (length < deflate_block_size) {
            size_t more = usable(source(in + length, deflate_block_size - length));
            if (more == 0) {
                // The whole file is in the block: store it when it does
                // not shrink.
                stream_.next_in = in;
                stream_.avail_in = static_cast<uInt>(length);
                int result = deflate(&stream_, Z_FINISH);
                // Storing needs a complete deflate call and output no smaller than the input; the
                // stream is then reset unused, ready for the next entry.
                if (result == Z_STREAM_END && request.storable(length) && stream_.total_out >= length) {
                    write_out(sink, in, length);
                    outcome.bytes_in = length;
                    outcome.bytes_out = length;
                    outcome.stored = true;
                    outcome.text = stream_.data_type == Z_TEXT;
                    if (deflateReset(&stream_) != Z_OK)
                        engine_fail(code_logic, "zlib deflateReset failed");
                    return outcome;
                }
                if (result != Z_OK && result != Z_STREAM_END)
                    fail_deflate(result);
                // Write what it made before the next call: a full output
                // block would leave that call nothing to do (Z_BUF_ERROR).
                write_block();
                if (result != Z_STREAM_END)
                    return finish_streaming(outcome, write_block);
                return complete_streaming(outcome);
            }
            length += more;
        }
        stream_.next_in = in;
        stream_.avail_in = static_cast<uInt>(length);
    }

    // A new block is read only after zlib has consumed the previous one; a read of nothing ends
    // the input.
    for (;;) {
        if (stream_.avail_in == 0) {
            size_t got = usable(source(in, deflate_block_size));
            if (got == 0)
                break;
            stream_.next_in = in;
            stream_.avail_in = static_cast<uInt>(got);
        }
        int result = deflate(&stream_, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            fail_deflate(result);
        // The output block is written only when full, so the sink receives whole blocks until the
        // finish.
        if (stream_.avail_out == 0)
            write_block();
        if (stream_.avail_in == 0)
            progress(stream_.total_in);
    }
    return finish_streaming(outcome, write_block);
}

deflate_outcome entry_deflater::finish_streaming(deflate_outcome &outcome, const std::function<void()> &write_block) {
    // Each Z_FINISH call is followed by writing its output, so the next call has room; the loop
    // ends at Z_STREAM_END.
    for (;;) {
        int result = deflate(&stream_, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END)
            fail_deflate(result);
        write_block();
        if (result == Z_STREAM_END)
            return complete_streaming(outcome);
    }
}

deflate_outcome entry_deflater::complete_streaming(deflate_outcome &outcome) {
    // The totals and the text bit are taken before deflateReset clears them; the reset keeps the
    // stream's settings for the next entry.
    outcome.bytes_in = stream_.total_in;
    outcome.bytes_out = stream_.total_out;
    outcome.text = stream_.data_type == Z_TEXT;
    if (deflateReset(&stream_) != Z_OK)
        engine_fail(code_logic, "zlib deflateReset failed");
    return outcome;
}
