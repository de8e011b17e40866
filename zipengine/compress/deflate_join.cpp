#include "compress/deflate_join.h"

#include <zlib.h>

std::optional<deflate_stream_end> find_stream_end(const unsigned char *data, size_t length) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = const_cast<unsigned char *>(data);
    stream.avail_in = static_cast<uInt>(length);
    unsigned char scratch[65536];
    uint64_t block_start = 0;
    std::optional<deflate_stream_end> found;
    for (;;) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        // Z_BLOCK returns at every block boundary; data_type then has 128
        // set, 64 when the block just ended was the last, and in its low
        // bits the bits taken from the input but not yet used.
        int result = inflate(&stream, Z_BLOCK);
        if (result != Z_OK && result != Z_BUF_ERROR)
            break;
        if (stream.data_type & 128) {
            uint64_t boundary = uint64_t{stream.total_in} * 8 - static_cast<unsigned>(stream.data_type & 63);
            if (stream.data_type & 64) {
                found = deflate_stream_end{block_start, boundary};
                break;
            }
            block_start = boundary;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    return found;
}

std::optional<size_t> deflate_chunk_joiner::open_piece(unsigned char *data, size_t length) {
    std::optional<deflate_stream_end> end = find_stream_end(data, length);
    if (!end)
        return std::nullopt;
    return open_piece(data, *end);
}

size_t deflate_chunk_joiner::open_piece(unsigned char *data, const deflate_stream_end &end) {
    data[end.last_block_bit / 8] &= static_cast<unsigned char>(~(1u << (end.last_block_bit % 8)));
    size_t whole_bytes = static_cast<size_t>(end.end_bit / 8);
    tail_count_ = static_cast<unsigned>(end.end_bit % 8);
    tail_bits_ = tail_count_ == 0 ? 0 : static_cast<unsigned char>(data[whole_bytes] & ((1u << tail_count_) - 1));
    return whole_bytes;
}

size_t deflate_chunk_joiner::close_piece(bool final, unsigned char *out) {
    // Block header: the final bit, then type 00 (stored); then the rest of
    // the byte is padding, and LEN 0, NLEN 0xFFFF.
    size_t n = 0;
    out[n++] = static_cast<unsigned char>(tail_bits_ | ((final ? 1u : 0u) << tail_count_));
    if (tail_count_ + 3 > 8)
        out[n++] = 0;
    out[n++] = 0x00;
    out[n++] = 0x00;
    out[n++] = 0xFF;
    out[n++] = 0xFF;
    tail_bits_ = 0;
    tail_count_ = 0;
    return n;
}
