/*
 * Converts byte strings to lowercase hexadecimal and back, and encodes them as padded standard
 * Base64. The decoder returns nullopt instead of throwing, so callers must check the result.
 */
#include "text_forms.h"

namespace cryptutil {

std::string to_hex(std::string_view bytes)
{
    // Each byte becomes two digits, high half first, so 0xff gives "ff".
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        unsigned char b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::optional<std::string> from_hex(std::string_view text)
{
    // Rejecting odd lengths first guarantees that `text[i + 1]` is always in range inside the
    // loop.
    if (text.size() % 2 != 0)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "7f", high is 7 and low is 15, so the byte is 7 << 4 | 15 = 0x7f.
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::string to_base64(std::string_view bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // This reserves every started group of 3 bytes as 4 characters, so 4 bytes reserve (4 + 2) / 3
    // * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Going through `unsigned char` keeps bytes of 0x80 and above from sign-extending into the
    // higher bits of `group`.
    auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make a 24-bit group, read as four 6-bit alphabet indices from the top down.
        unsigned group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte gives two characters and "==", while two give three characters and
        // "=". For example, "f" (0x66) gives the group 0x660000, whose indices 25 and 32 produce
        // "Zg==".
        unsigned group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        text += alphabet[group >> 18];
        text += alphabet[(group >> 12) & 63];
        text += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

} // namespace cryptutil
