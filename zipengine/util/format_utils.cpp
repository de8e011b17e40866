/*
 * Formats numbers for messages: offsets as plain decimal, and sizes as at most four characters
 * with 1024-based units; size_4_text and print_size each fill a stack buffer through
 * format_size_4.
 */
#include "util/format_utils.h"

#include <cstring>

std::string format_offset(int64_t value, const char *conversion) {
    char text[24];
    // A null or other conversion prints signed; with "u" a negative value wraps, so -1 prints as
    // 18446744073709551615.
    if (conversion && std::strcmp(conversion, "u") == 0)
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

std::string format_offset_unsigned(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
}

std::size_t format_size_4(uint64_t value, char *out) {
    static const char unit_letters[] = {'\0', 'K', 'M', 'G', 'T'};
    unsigned units = 0;
    // The loop leaves value at most 10239, so the branch below gives at most 9.9 (10239 gives
    // tenths 99) and every text fits four characters; 20000 shifts once to 19, giving "19K".
    while (value > 10239) {
        value >>= 10;
        ++units;
    }
    std::size_t length = 0;
    if (value > 999) {
        // Tenths of the next unit, rounded down: 1000 gives 0.9.
        ++units;
        uint64_t tenths = (value * 10) / 1024;
        out[length++] = static_cast<char>('0' + tenths / 10);
        out[length++] = '.';
        out[length++] = static_cast<char>('0' + tenths % 10);
    } else if (value == 0) {
        out[length++] = '0';
    } else {
        length = static_cast<std::size_t>(
            std::snprintf(out, size_4_buffer_size, "%u", static_cast<unsigned>(value)));
    }
    // Units past T, reachable only near 2^64, show as '?'.
    if (units > 0) out[length++] = units < sizeof unit_letters ? unit_letters[units] : '?';
    out[length] = '\0';
    return length;
}

std::string size_4_text(uint64_t value) {
    char text[size_4_buffer_size];
    format_size_4(value, text);
    return text;
}

void print_size(std::FILE *stream, uint64_t value) {
    char text[size_4_buffer_size];
    format_size_4(value, text);
    std::fputs(text, stream);
}
