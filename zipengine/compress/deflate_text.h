// Whether deflate reports data as text, for the text bit of an entry's
// internal attributes: zlib's judgement (its data_type once the stream's
// first block is done), also for data that libdeflate deflates.
#pragma once
#include <cstddef>

// zlib's rule: the data are binary when the literals of the first deflate
// block hold a byte of 0-6, 14-25 or 28-31; else text when they hold a
// TAB, LF, CR or a byte of 32 and above; else binary. The first block
// ends after 16383 symbols, so it covers at least the first 16383 bytes
// and at most 258 times as many, and every byte value it covers is among
// its literals. Only where the bytes past the first 16383 can change the
// answer does zlib itself deflate the start of the data, at the level
// given, to find where that block ends. length: what the caller holds, the
// whole data or at least their first deflate_text_reach bytes.
bool deflate_judges_text(const unsigned char *data, size_t length, int level);

// How far into the data the judgement may look: the most the first block
// covers, and the lookahead zlib keeps beyond it, rounded up.
inline constexpr size_t deflate_text_reach = 16383 * 258 + 65536;

// The rule above applied to a block of bytes as a whole.
bool bytes_look_like_text(const unsigned char *data, size_t length);
