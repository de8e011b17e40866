#include "numbers.h"

#include "failure.h"

namespace cryptutil {

namespace {

// Length of the blank character starting at word[i], or 0. Blanks are the
// ASCII white space characters and the Unicode space (Zs), line (Zl) and
// paragraph (Zp) separators, in UTF-8.
size_t blank_length(std::string_view word, size_t i)
{
    auto byte = [&](size_t k) { return k < word.size() ? static_cast<unsigned char>(word[k]) : 0u; };
    unsigned c = byte(i);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c == 0xc2 && byte(i + 1) == 0xa0) // U+00A0
        return 2;
    if (c == 0xe1 && byte(i + 1) == 0x9a && byte(i + 2) == 0x80) // U+1680
        return 3;
    if (c == 0xe2 && byte(i + 1) == 0x80) {
        unsigned third = byte(i + 2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((third >= 0x80 && third <= 0x8a) || third == 0xa8 || third == 0xa9 || third == 0xaf)
            return 3;
    }
    if (c == 0xe2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9f) // U+205F
        return 3;
    if (c == 0xe3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) // U+3000
        return 3;
    return 0;
}

[[noreturn]] void invalid(std::string_view word)
{
    fail_argument("Invalid Int32: \"" + escape_text(word) + "\"");
}

} // namespace

int32_t read_int32(std::string_view word)
{
    size_t begin = 0;
    while (size_t n = blank_length(word, begin))
        begin += n;
    size_t end = word.size();
    // Trailing blanks: step back over whole blank characters only.
    for (bool stepped = true; stepped && end > begin;) {
        stepped = false;
        for (size_t n = 1; n <= 3 && n <= end - begin; ++n) {
            if (blank_length(word, end - n) == n) {
                end -= n;
                stepped = true;
                break;
            }
        }
    }
    std::string_view core = word.substr(begin, end - begin);
    bool negative = false;
    if (!core.empty() && (core[0] == '+' || core[0] == '-')) {
        negative = core[0] == '-';
        core.remove_prefix(1);
    }
    if (core.empty())
        invalid(word);
    int64_t magnitude = 0;
    for (char c : core) {
        if (c < '0' || c > '9')
            invalid(word);
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > int64_t{1} << 31)
            invalid(word);
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN)
        invalid(word);
    return static_cast<int32_t>(value);
}

} // namespace cryptutil
