// Number and size texts for messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The value in decimal without padding: signed, or unsigned when the
// conversion is "u".
std::string format_offset(int64_t value, const char *conversion = "d");
std::string format_offset_unsigned(uint64_t value);

// Room format_size_4 needs: at most four characters and the NUL.
inline constexpr std::size_t size_4_buffer_size = 5;

// A short size with 1024-based units ("0", "999", "0.9K", "10K", "1.9M"):
// writes it to out (size_4_buffer_size bytes) and returns its length.
std::size_t format_size_4(uint64_t value, char *out);
// The same text as an owned string.
std::string size_4_text(uint64_t value);

// Writes the text of format_size_4 to the stream.
void print_size(std::FILE *stream, uint64_t value);
