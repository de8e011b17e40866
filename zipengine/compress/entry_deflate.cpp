#include "compress/entry_deflate.h"

#include "compress/deflate_join.h"
#include "compress/input_block.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <libdeflate.h>

namespace {

// zlib judges text on its first block of data; this many bytes stand in.
constexpr size_t text_sample = 65536;
// A file grows its whole-file buffer by this much beyond its size.
constexpr size_t whole_file_slack = 65536;

// A failed read ends the file's data, as its end does.
size_t usable(size_t got) { return got == input_read_failed ? 0 : got; }

[[noreturn]] void fail_deflate(int result) {
    engine_fail(code_logic, format_message("unexpected zlib deflate error %d", result));
}

} // namespace

bool bytes_look_like_text(const unsigned char *data, size_t length) {
    // Bit n set: byte n (below 32) marks the data binary.
    constexpr uint32_t binary_bytes = 0xf3ffc07fU;
    bool text = false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = data[i];
        if (byte >= 32 || byte == 9 || byte == 10 || byte == 13)
            text = true;
        else if ((binary_bytes >> byte) & 1U)
            return false;
    }
    return text;
}

entry_deflater::entry_deflater(int level, size_t whole_limit)
    : level_(std::clamp(level, 0, 9)), whole_limit_(whole_limit) {}

entry_deflater::~entry_deflater() { end(); }

int entry_deflater::end() {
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
    if (length > 0 && !sink(data, length))
        engine_fail(code_temp, "error writing to zipfile");
}

deflate_outcome entry_deflater::deflate_entry(const deflate_request &request, const deflate_source &source,
                                              const deflate_sink &sink, const deflate_progress &progress) {
    if (request.expected_size <= 0)
        return deflate_streaming(request, source, sink, progress);
    uint64_t wanted = static_cast<uint64_t>(request.expected_size) + whole_file_slack;
    size_t capacity = wanted < whole_limit_ ? static_cast<size_t>(wanted) : whole_limit_;
    size_t length = 0;
    bool whole = read_whole(source, capacity, length);
    progress(length);
    if (!whole)
        return deflate_chunks(length, source, sink, progress);
    return deflate_whole(length, request, sink);
}

bool entry_deflater::read_whole(const deflate_source &source, size_t capacity, size_t &length) {
    if (whole_in_capacity_ < capacity) {
        whole_in_.reset();
        whole_in_.reset(new unsigned char[capacity]);
        whole_in_capacity_ = capacity;
    }
    return read_chunk(source, capacity, length);
}

bool entry_deflater::read_chunk(const deflate_source &source, size_t capacity, size_t &length) {
    length = 0;
    while (length < capacity) {
        size_t got = usable(source(whole_in_.get() + length, capacity - length));
        if (got == 0)
            return true;
        length += got;
    }
    return false;  // full: more may follow
}

size_t entry_deflater::compress_buffer(size_t length) {
    if (whole_compressor_ == nullptr) {
        whole_compressor_ = libdeflate_alloc_compressor(level_);
        if (whole_compressor_ == nullptr)
            engine_fail(code_mem, "cannot initialize zlib deflate");
    }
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
    outcome.text = bytes_look_like_text(whole_in_.get(), std::min(length, text_sample));
    size_t produced = compress_buffer(length);
    if (request.may_store && produced >= length) {
        write_out(sink, whole_in_.get(), length);
        outcome.stored = true;
        outcome.bytes_out = length;
        return outcome;
    }
    write_out(sink, whole_out_.get(), produced);
    outcome.bytes_out = produced;
    return outcome;
}

void entry_deflater::start_zlib() {
    if (!in_block_)
        in_block_.reset(new unsigned char[deflate_block_size]);
    if (!out_block_)
        out_block_.reset(new unsigned char[deflate_block_size]);
    if (zlib_started_)
        return;
    const char *linked = zlibVersion();
    bool incompatible = linked[0] != ZLIB_VERSION[0];
    if (!incompatible && strcmp(linked, ZLIB_VERSION) != 0 && run.frame.message_stream != nullptr)
        fprintf(run.frame.message_stream, "        warning:  different zlib version (expected %s, using %s)\n",
                ZLIB_VERSION, linked);
    stream_ = z_stream{};
    int result = deflateInit2(&stream_, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    zlib_started_ = true;
    if (result == Z_MEM_ERROR)
        engine_fail(code_mem, "cannot initialize zlib deflate");
    if (result != Z_OK)
        engine_fail(code_logic, format_message("zlib deflateInit failure (%d)", result));
    if (incompatible)
        engine_fail(code_logic,
                    format_message("incompatible zlib version (expected %s, found %s)", ZLIB_VERSION, linked));
}

deflate_outcome entry_deflater::deflate_chunks(size_t length, const deflate_source &source,
                                               const deflate_sink &sink, const deflate_progress &progress) {
    deflate_outcome outcome;
    outcome.text = bytes_look_like_text(whole_in_.get(), std::min(length, text_sample));
    deflate_chunk_joiner joiner;
    unsigned char closing[deflate_chunk_joiner::closing_bytes];
    for (;;) {
        size_t produced = compress_buffer(length);
        std::optional<size_t> opened = joiner.open_piece(whole_out_.get(), produced);
        if (!opened)
            engine_error("deflated chunk not joined");
        write_out(sink, whole_out_.get(), *opened);
        outcome.bytes_out += *opened;
        outcome.bytes_in += length;
        progress(outcome.bytes_in);
        read_chunk(source, whole_in_capacity_, length);
        size_t closed = joiner.close_piece(length == 0, closing);
        write_out(sink, closing, closed);
        outcome.bytes_out += closed;
        if (length == 0)
            return outcome;
    }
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
        size_t length = usable(source(in, deflate_block_size));
        if (length < deflate_block_size) {
            size_t more = usable(source(in + length, deflate_block_size - length));
            if (more == 0) {
                // The whole file is in the block: store it when it does
                // not shrink.
                stream_.next_in = in;
                stream_.avail_in = static_cast<uInt>(length);
                int result = deflate(&stream_, Z_FINISH);
                if (result == Z_STREAM_END && request.may_store && stream_.total_out >= length) {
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
        if (stream_.avail_out == 0)
            write_block();
        if (stream_.avail_in == 0)
            progress(stream_.total_in);
    }
    return finish_streaming(outcome, write_block);
}

deflate_outcome entry_deflater::finish_streaming(deflate_outcome &outcome, const std::function<void()> &write_block) {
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
    outcome.bytes_in = stream_.total_in;
    outcome.bytes_out = stream_.total_out;
    outcome.text = stream_.data_type == Z_TEXT;
    if (deflateReset(&stream_) != Z_OK)
        engine_fail(code_logic, "zlib deflateReset failed");
    return outcome;
}
