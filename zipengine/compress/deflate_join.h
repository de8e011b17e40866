// Joining independently deflated chunks of one file into one raw deflate
// stream. Each chunk is a complete stream whose last block is final; its
// final bit is cleared and an empty stored block after its end brings the
// next chunk to a byte boundary (what zlib's sync flush writes); after the
// last chunk an empty final stored block ends the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

// Bit positions in a complete raw deflate stream: where its last block's
// header begins and where the stream ends.
struct deflate_stream_end {
    uint64_t last_block_bit = 0;
    uint64_t end_bit = 0;
};

// Decodes the stream (zlib's inflate, block by block) to find its end;
// nothing when it is not one complete valid stream.
std::optional<deflate_stream_end> find_stream_end(const unsigned char *data, size_t length);

class deflate_chunk_joiner {
public:
    // The most close_piece writes.
    static constexpr size_t closing_bytes = 6;

    // Takes a chunk's complete stream (changed in place): returns how many
    // of its bytes are to be written now, keeping the bits of its last
    // partial byte for close_piece. Nothing when the stream is not valid.
    std::optional<size_t> open_piece(unsigned char *data, size_t length);
    // The same for a stream whose end was found already.
    size_t open_piece(unsigned char *data, const deflate_stream_end &end);
    // Writes the bytes that end the piece: an empty stored block, final
    // when no chunk follows. Returns their number.
    size_t close_piece(bool final, unsigned char *out);

private:
    unsigned char tail_bits_ = 0;
    unsigned tail_count_ = 0;
};
