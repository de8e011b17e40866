/*
 * Converts file names between the locale's multibyte form, UTF-8 and an escaped ASCII form, always
 * by way of a wide_string of 64-bit code points. The decoders (local_to_wide_string,
 * utf8_to_wide_string) give nullopt on bad input, and the encoders then write from the wide
 * string, using append_escape for code points they cannot express. The composed functions at the
 * end chain one decoder with one encoder and pass an empty result straight on.
 * wide_to_local_string depends on the process locale through wctomb.
 */
#include "names/name_encoding.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// The 16-byte buffer is ample, because the longest escape, "#L" plus six hex digits, needs nine
// bytes with its NUL; for example, 0x1F600 becomes "#L01f600".
void append_escape(std::string &out, uint64_t code_point) {
    char text[16];
    if (code_point < 0x10000)
        std::snprintf(text, sizeof text, "#U%04x", static_cast<unsigned>(code_point));
    else
        std::snprintf(text, sizeof text, "#L%06x", static_cast<unsigned>(code_point & 0xFFFFFF));
    out += text;
}

// Length of the UTF-8 sequence for a code point up to 0x7FFFFFFF.
int utf8_length(uint64_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    // The 5- and 6-byte lengths reach 0x7FFFFFFF, which wide_to_utf8_string checks before calling.
    if (cp < 0x200000) return 4;
    if (cp < 0x4000000) return 5;
    return 6;
}

// Sequence length announced by a lead byte; 0 for a byte that cannot lead.
int utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // Continuation bytes 0x80 to 0xBF cannot start a sequence.
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    if (lead < 0xFC) return 5;
    if (lead < 0xFE) return 6;
    return 0;
}

}  // namespace

std::string wide_char_to_escape_string(uint64_t code_point) {
    std::string out;
    append_escape(out, code_point);
    return out;
}

std::optional<wide_string> local_to_wide_string(const char *local_name) {
    // With a null destination, mbstowcs only counts wide characters, and it returns -1 when the
    // locale finds an invalid sequence.
    std::size_t count = std::mbstowcs(nullptr, local_name, 0);
    if (count == static_cast<std::size_t>(-1)) return std::nullopt;
    // The extra slot takes the terminator that mbstowcs writes.
    std::vector<wchar_t> chars(count + 1);
    std::mbstowcs(chars.data(), local_name, count + 1);
    chars[count] = 0;
    wide_string wide;
    wide.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        wide.push_back(static_cast<uint32_t>(chars[i]));
    return wide;
}

std::string wide_to_local_string(const wide_string &wide, non_ascii shown_as) {
    // At least 8 bytes are reserved per code point, so even an 8-character "#Lxxxxxx" escape fits
    // without regrowth.
    std::size_t per_char = MB_CUR_MAX > 8 ? MB_CUR_MAX : 8;
    std::string out;
    out.reserve(wide.size() * per_char + 1);
    // At least MB_LEN_MAX bytes, the most wctomb can write in any locale.
    std::vector<char> bytes(per_char > MB_LEN_MAX ? per_char : MB_LEN_MAX);
    (void)std::wctomb(nullptr, 0);  // reset the shift state
    const bool escape_all = shown_as == non_ascii::escaped;
    for (uint64_t cp : wide) {
        if (cp == 0) break;
        // wctomb gives -1 for a character the locale cannot represent, which then falls to the
        // escape.
        int n = std::wctomb(bytes.data(), static_cast<wchar_t>(static_cast<uint32_t>(cp)));
        if (escape_all) {
            // In escaped mode only a single byte below 0x80 passes; 0xE9 in a one-byte locale
            // converts to one byte yet still comes out as "#U00e9".
            if (n == 1 && static_cast<unsigned char>(bytes[0]) < 0x80)
                out += bytes[0];
            else
                append_escape(out, cp);
        } else if (n > 0) {
            out.append(bytes.data(), static_cast<std::size_t>(n));
        } else {
            append_escape(out, cp);
        }
    }
    // Gives back the generous reservation made above.
    out.shrink_to_fit();
    return out;
}

std::string wide_to_escape_string(const wide_string &wide) {
    std::string out;
    // Eight bytes per code point cover the longest escape.
    out.reserve(wide.size() * 8 + 1);
    for (uint64_t cp : wide) {
        if (cp == 0) break;
        // Only values up to 0x7F reach isprint, so a tab (0x09) comes out as "#U0009".
        if (cp <= 0x7F && std::isprint(static_cast<int>(cp)))
            out += static_cast<char>(cp);
        else
            append_escape(out, cp);
    }
    return out;
}

std::optional<std::string> wide_to_utf8_string(const std::optional<wide_string> &wide) {
    if (!wide) return std::nullopt;
    // The first pass sizes the output and rejects code points above 0x7FFFFFFF before anything is
    // written, so a failure never leaves a partial string.
    std::size_t total = 0;
    for (uint64_t cp : *wide) {
        if (cp == 0) break;
        if (cp > 0x7FFFFFFF) return std::nullopt;
        total += static_cast<std::size_t>(utf8_length(cp));
    }
    std::string out;
    out.reserve(total + 1);
    for (uint64_t cp : *wide) {
        if (cp == 0) break;
        int n = utf8_length(cp);
        if (n == 1) {
            out += static_cast<char>(cp);
            continue;
        }
        // Lead byte: n high bits set, then a 0 bit, then the top bits.
        unsigned lead_marker = (0xFF00u >> n) & 0xFFu;
        // For 0xE9, n is 2, the marker is (0xFF00 >> 2) & 0xFF = 0xC0, and the lead byte is 0xC0 |
        // 0x03 = 0xC3; the loop then adds 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(lead_marker | (cp >> (6 * (n - 1))));
        // Continuation bytes run from the highest 6-bit group down to the lowest.
        for (int k = n - 2; k >= 0; --k)
            out += static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F));
    }
    return out;
}

std::optional<wide_string> utf8_to_wide_string(const char *utf8) {
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    wide_string wide;
    while (*p) {
        // A stray continuation byte, 0xFE or 0xFF, gives 0 here and refuses the whole name.
        int n = utf8_sequence_length(*p);
        if (n == 0) return std::nullopt;
        // The mask keeps the lead's payload bits: for C3 A9, 0xC3 & 0x1F = 0x03, then (0x03 << 6)
        // | 0x29 = 0xE9.
        uint64_t value = *p & (n == 1 ? 0x7Fu : (0x7Fu >> n));
        for (int k = 1; k < n; ++k) {
            // The terminating NUL fails this test too, so a cut
            // sequence is refused without reading past the string.
            if (p[k] < 0x80 || p[k] > 0xBF) return std::nullopt;
            value = (value << 6) | (p[k] & 0x3F);
        }
        if (value == 0) break;  // an overlong NUL ends the name
        wide.push_back(value);
        p += n;
    }
    return wide;
}

std::string local_to_display_string(const char *local_name) {
    std::string out;
    for (const char *p = local_name; *p; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        // A tab (0x09) shows as "^I"; 0x7F and bytes from 0x80 up pass unchanged.
        if (byte < 0x20) {
            out += '^';
            out += static_cast<char>(byte + 0x40);
        } else {
            out += *p;
        }
    }
    return out;
}

std::optional<std::string> local_to_escaped_form(const char *local_name) {
    auto wide = local_to_wide_string(local_name);
    if (!wide) return std::nullopt;
    return wide_to_escape_string(*wide);
}

// Only invalid UTF-8 gives nothing, since the local encoding step always produces a string.
std::optional<std::string> utf8_to_local_form(const char *utf8, non_ascii shown_as) {
    auto wide = utf8_to_wide_string(utf8);
    if (!wide) return std::nullopt;
    return wide_to_local_string(*wide, shown_as);
}

std::optional<std::string> utf8_to_escaped_form(const char *utf8) {
    auto wide = utf8_to_wide_string(utf8);
    if (!wide) return std::nullopt;
    return wide_to_escape_string(*wide);
}
