/*
 * Parses a size written as decimal digits with at most one K, M, G or T suffix into a byte count,
 * giving -1 for any text it cannot read. It also tests whether a word is a leading part of a
 * keyword, case-folded or exact.
 */
#include "options/option_values.h"

#include <cctype>
#include <cstring>

#include "frame/messages.h"

int64_t ReadNumString(const char *text) {
    if (!text) {
        emit_warning("Unable to read empty number in ReadNumString", "");
        return -1;
    }
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) {
        emit_warning("Unable to read number (must start with digit): ", text);
        return -1;
    }
    if (std::strlen(text) > 8) {
        emit_warning("Number too long to read (8 characters max): ", text);
        return -1;
    }
    int64_t number = 0;
    const char *p = text;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) number = number * 10 + (*p - '0');
    if (*p == '\0') return number;
    // A suffix must be the last character: in "64kb" text follows the K, so the size is refused
    // without a warning.
    if (p[1] != '\0') return -1;
    int shift;
    switch (std::toupper(static_cast<unsigned char>(*p))) {
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    default: return -1;
    }
    // Seven digits with T would pass 64 bits: refuse instead of wrapping.
    if (number > (INT64_MAX >> shift)) return -1;
    // Example: "2M" reads 2, then a shift of 20 gives 2097152.
    return number << shift;
}

int match_abbreviation(const char *keyword, const char *text, int exact_case, int min_length) {
    if (!keyword || !text) return 0;
    int matched = 0;
    for (; keyword[matched] && text[matched]; ++matched) {
        unsigned char k = static_cast<unsigned char>(keyword[matched]);
        unsigned char t = static_cast<unsigned char>(text[matched]);
        if (!exact_case) {
            k = static_cast<unsigned char>(std::toupper(k));
            t = static_cast<unsigned char>(std::toupper(t));
        }
        if (k != t) return 0;
    }
    // Example: with keyword "update" and min_length 2, the text "up" gives 1. The text "updates"
    // ends the loop at the keyword's end with "s" left over, so text[matched] is not '\0' and the
    // result is 0.
    return (matched >= min_length && text[matched] == '\0') ? 1 : 0;
}
