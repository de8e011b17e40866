#include "compress/deflate_text.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// zlib ends its first block after this many symbols (memory level 8), and
// one symbol stands for at most this many bytes.
constexpr size_t first_block_symbols = 16383;
constexpr size_t longest_match = 258;
// Past the first block zlib looks at most this far ahead before it ends
// the block (its MIN_LOOKAHEAD).
constexpr size_t zlib_lookahead = longest_match + 3 + 1;
static_assert(deflate_text_reach >= first_block_symbols * longest_match + zlib_lookahead);
// Scanned in runs of this many bytes, looked at after each run.
constexpr size_t scan_run = 4096;

bool binary_byte(unsigned char byte) {
    return byte < 7 || static_cast<unsigned char>(byte - 14) < 12 || static_cast<unsigned char>(byte - 28) < 4;
}

bool text_byte(unsigned char byte) { return byte >= 32 || byte == 9 || byte == 10 || byte == 13; }

struct byte_kinds {
    bool binary = false;
    bool text = false;
};

void add_kinds(byte_kinds &kinds, const unsigned char *data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        kinds.binary = kinds.binary || binary_byte(data[i]);
        kinds.text = kinds.text || text_byte(data[i]);
    }
}

#if defined(__SSE2__)
// Sixteen bytes at a time: a text file's first block may reach 4 MB, which
// a byte loop would take as long to look at as to deflate a good part of.
size_t add_kinds_wide(byte_kinds &kinds, const unsigned char *data, size_t length) {
    const __m128i max_control = _mm_set1_epi8(31);
    __m128i binary = _mm_setzero_si128(), text = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, max_control), bytes);  // 0-31
        const __m128i from_7 = _mm_sub_epi8(bytes, _mm_set1_epi8(7));
        const __m128i from_26 = _mm_sub_epi8(bytes, _mm_set1_epi8(26));
        const __m128i allowed =
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(from_7, _mm_set1_epi8(6)), from_7),      // 7-13
                         _mm_cmpeq_epi8(_mm_min_epu8(from_26, _mm_set1_epi8(1)), from_26));  // 26, 27
        binary = _mm_or_si128(binary, _mm_andnot_si128(allowed, control));
        const __m128i line_bytes = _mm_or_si128(
            _mm_cmpeq_epi8(bytes, _mm_set1_epi8(9)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(10)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(13))));
        text = _mm_or_si128(text, _mm_or_si128(line_bytes, _mm_andnot_si128(control, _mm_set1_epi8(-1))));
    }
    kinds.binary = kinds.binary || _mm_movemask_epi8(binary) != 0;
    kinds.text = kinds.text || _mm_movemask_epi8(text) != 0;
    return i;
}
#else
size_t add_kinds_wide(byte_kinds &, const unsigned char *, size_t) { return 0; }
#endif

// The kinds of byte in the data, up to the first run that holds a binary
// byte.
byte_kinds kinds_in(const unsigned char *data, size_t length) {
    byte_kinds kinds;
    for (size_t start = 0; start < length && !kinds.binary; start += scan_run) {
        const size_t run = std::min(length - start, scan_run);
        const size_t wide = add_kinds_wide(kinds, data + start, run);
        add_kinds(kinds, data + start + wide, run - wide);
    }
    return kinds;
}

// zlib deflates the data (the output is dropped) until it has judged
// them; sure_text stands in when zlib cannot start.
bool zlib_judges_text(const unsigned char *data, size_t length, int level, bool sure_text) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return sure_text;
    unsigned char out[16384];
    size_t fed = 0;
    for (;;) {
        if (stream.avail_in == 0 && fed < length) {
            const size_t piece = std::min<size_t>(length - fed, 65536);
            stream.next_in = const_cast<unsigned char *>(data + fed);
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        stream.next_out = out;
        stream.avail_out = sizeof out;
        const int result = deflate(&stream, fed == length ? Z_FINISH : Z_NO_FLUSH);
        if (stream.data_type != Z_UNKNOWN || (result != Z_OK && result != Z_BUF_ERROR))
            break;
    }
    const int type = stream.data_type;
    deflateEnd(&stream);
    return type == Z_UNKNOWN ? sure_text : type == Z_TEXT;
}

}  // namespace

bool bytes_look_like_text(const unsigned char *data, size_t length) {
    const byte_kinds kinds = kinds_in(data, length);
    return !kinds.binary && kinds.text;
}

bool deflate_judges_text(const unsigned char *data, size_t length, int level) {
    const size_t sure = std::min(length, first_block_symbols);
    const byte_kinds first = kinds_in(data, sure);
    if (first.binary || sure == length)
        return !first.binary && first.text;
    // The bytes the first block may cover beyond them decide only when
    // they hold a binary byte after a text byte, or the first text byte.
    const byte_kinds later = kinds_in(data + sure, std::min(length, first_block_symbols * longest_match) - sure);
    if (!later.binary && (first.text || !later.text))
        return first.text;
    if (later.binary && !first.text && !later.text)
        return false;
    return zlib_judges_text(data, length, level, first.text);
}
