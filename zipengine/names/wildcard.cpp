#include "names/wildcard.h"

#include <cstring>

namespace {

using byte_ptr = const unsigned char *;

// True when the pattern holds "?", "*" or "[" not escaped by "\".
bool has_wildcard(byte_ptr pattern) {
    for (byte_ptr p = pattern; *p; ++p) {
        if (*p == '\\') {
            if (p[1] == 0) break;
            ++p;
        } else if (*p == '?' || *p == '*' || *p == '[') {
            return true;
        }
    }
    return false;
}

// Reads one list character, honouring a "\" escape.
unsigned char list_char(byte_ptr &p) {
    if (*p == '\\') ++p;
    return *p++;
}

// Matches name character c against the list that starts at p (just after
// "["). Returns the position after the closing "]" and sets matched, or
// nullptr when the list is not closed.
byte_ptr match_list(byte_ptr p, unsigned char c, bool &matched) {
    bool negated = false;
    if (*p == '^' || *p == '!') {
        negated = true;
        ++p;
    }
    byte_ptr end = p;
    while (*end && *end != ']') {
        if (*end == '\\' && end[1]) ++end;
        ++end;
    }
    if (*end != ']') return nullptr;

    bool found = false;
    byte_ptr q = p;
    bool first = true;
    while (q < end) {
        unsigned char low = first && *q == '-' ? *q++ : list_char(q);
        first = false;
        if (q < end && *q == '-') {
            ++q;
            // A character followed by "-" only starts a range: "[a-]" holds
            // neither a nor the minus sign.
            if (q >= end) break;
            unsigned char high = list_char(q);
            if (low <= c && c <= high) found = true;
        } else if (c == low) {
            found = true;
        }
    }
    matched = found != negated;
    return end + 1;
}

int match_from(byte_ptr p, byte_ptr s, int case_flag, const wildcard_rules &rules);

// A plain star (or "**" with -ws): rest is the pattern after it.
int match_plain_star(byte_ptr rest, byte_ptr s, int case_flag, const wildcard_rules &rules) {
    if (*rest == 0) return 1;
    if (has_wildcard(rest)) {
        for (byte_ptr q = s; *q; ++q) {
            int r = match_from(rest, q, case_flag, rules);
            if (r) return r;
        }
        return 2;
    }
    // A literal tail decides by the end of the name alone.
    std::size_t rest_len = std::strlen(reinterpret_cast<const char *>(rest));
    std::size_t name_len = std::strlen(reinterpret_cast<const char *>(s));
    if (name_len < rest_len) return 0;
    return std::memcmp(rest, s + name_len - rest_len, rest_len) == 0 ? 1 : 0;
}

int match_from(byte_ptr p, byte_ptr s, int case_flag, const wildcard_rules &rules) {
    const bool stop_dirs = rules.stop_at_slash;
    for (;;) {
        unsigned char c = *p;
        if (c == 0) return *s == 0 ? 1 : 0;

        if (c == '?') {
            if (*s == 0 || (stop_dirs && *s == '/')) return 0;
            ++p;
            ++s;
            continue;
        }

        if (!rules.no_wildcards) {
            if (c == '*') {
                if (stop_dirs && p[1] == '*') return match_plain_star(p + 2, s, case_flag, rules);
                if (!stop_dirs) return match_plain_star(p + 1, s, case_flag, rules);
                // A single star stops at "/".
                byte_ptr rest = p + 1;
                byte_ptr q = s;
                for (; *q && *q != '/'; ++q) {
                    int r = match_from(rest, q, case_flag, rules);
                    if (r) return r;
                }
                if (*rest == 0) return *q == 0 ? 1 : 0;
                if (*rest == '/' || (*rest == '\\' && rest[1] == '/')) {
                    p = rest;
                    s = q;
                    continue;
                }
                // Only at the end of the name is no later start worth
                // trying; at a "/" an enclosing "**" may still go past it.
                return *q == 0 ? 2 : 0;
            }
            if (c == '[' && rules.brackets) {
                if (*s == 0) return 0;
                bool matched = false;
                byte_ptr after = match_list(p + 1, *s, matched);
                if (!after || !matched) return 0;
                p = after;
                ++s;
                continue;
            }
            if (c == '\\') {
                ++p;
                c = *p;
                if (c == 0) return 0;
            }
        }

        if (*s != c) return 0;
        ++p;
        ++s;
    }
}

}  // namespace

int wildcard_match_core(const char *pattern, const char *name, int case_flag, const wildcard_rules &rules) {
    return match_from(reinterpret_cast<byte_ptr>(pattern), reinterpret_cast<byte_ptr>(name), case_flag,
                      rules);
}

int wildcard_match(const char *pattern, const char *name, int case_flag, const wildcard_rules &rules) {
    return wildcard_match_core(pattern, name, case_flag, rules) == 1 ? 1 : 0;
}
