#include "failure.h"

#include <openssl/err.h>

#include <cstdio>
#include <cstring>

namespace cryptutil {

void fail_index() { throw failure("Index out of bounds", "IndexError"); }

void fail_overflow() { throw failure("Arithmetic overflow", "OverflowError"); }

void fail_argument(std::string message) { throw failure(std::move(message), "ArgumentError"); }

void fail_system(std::string message, int errno_value)
{
    message += ": ";
    message += std::strerror(errno_value);
    throw failure(std::move(message), "IOError");
}

std::string crypto_error_text()
{
    // ERR_get_error removes only the oldest error from the queue. An empty queue gives 0 and the
    // fallback text.
    unsigned long code = ERR_get_error();
    if (code == 0)
        return "Unknown or no error";
    char text[256];
    // Text longer than the 256-byte buffer, terminator included, is cut short.
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

void fail_crypto(std::string_view call)
{
    std::string message(call);
    message += ": ";
    message += crypto_error_text();
    throw failure(std::move(message), "CryptoError");
}

void fail_hash(std::string message) { throw failure(std::move(message), "CryptoError"); }

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0.
size_t utf8_sequence_length(std::string_view text, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length;
    unsigned long value;
    // The leads 0xc0 and 0xc1 are left out because they can only start overlong forms, and leads
    // from 0xf5 up because they exceed U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        value = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text does not count.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example, E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80 decodes to
    // 0xD800, a surrogate. Both give 0.
    if (value < smallest[length] || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff)
        return 0;
    return length;
}

} // namespace

std::string escape_text(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char *named = nullptr;
        switch (c) {
        case '"': named = "\\\""; break;
        case '\\': named = "\\\\"; break;
        case '\n': named = "\\n"; break;
        case '\t': named = "\\t"; break;
        case '\r': named = "\\r"; break;
        case '\v': named = "\\v"; break;
        case '\f': named = "\\f"; break;
        case '\a': named = "\\a"; break;
        case '\b': named = "\\b"; break;
        case 0x1b: named = "\\e"; break;
        default: break;
        }
        if (named) {
            shown += named;
            ++i;
        } else if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
            ++i;
        } else if (size_t length = c >= 0x80 ? utf8_sequence_length(text, i) : 0) {
            // length is at least 2 here, so text[i + 1] lies within the sequence.
            unsigned char second = static_cast<unsigned char>(text[i + 1]);
            if (length == 2 && c == 0xc2 && second < 0xa0) {
                // C1 control characters are valid UTF-8 but not printable.
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(second));
                shown += code;
            } else {
                shown.append(text.substr(i, length));
            }
            i += length;
        } else {
            // Five bytes hold "\xNN" and its terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
            ++i;
        }
    }
    return shown;
}

} // namespace cryptutil
