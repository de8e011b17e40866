// Size values with multipliers and keywords given by a leading part.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "options/option_values.h"
#include "support/case_words.h"

namespace {

struct number_case {
    const char *text;
    int64_t value;
};

void PrintTo(const number_case &c, std::ostream *out) { *out << quoted_words({c.text ? c.text : "(null)"}); }

class ReadNumStringCases : public ::testing::TestWithParam<number_case> {};

// ReadNumString returns -1 for any refused text, so every bad case below expects -1.
TEST_P(ReadNumStringCases, Value) { EXPECT_EQ(ReadNumString(GetParam().text), GetParam().value) << GetParam().text; }

// k, m, g and t multiply by powers of 1024, in either case: 64k is 64 × 1024 = 65536. 8388607t is
// (2^23 − 1) × 2^40 = 2^63 − 2^40, which fits in int64. 8388608t is 2^63, one past the maximum.
// The nine-digit 123456789 is refused while the eight-digit 99999999 is accepted.
const number_case number_cases[] = {
    {"10", 10},
    {"0", 0},
    {"64k", 65536},
    {"64K", 65536},
    {"2m", 2097152},
    {"1g", 1073741824},
    {"1t", 1099511627776},
    {"99999999", 99999999},
    {"8388607t", INT64_C(8388607) << 40},  // the largest product that fits
    {"8388608t", -1},                      // past 64 bits: refused, not wrapped
    {"9999999t", -1},
    {"123456789", -1},
    {"k5", -1},
    {"", -1},
    {nullptr, -1},
    {"12k3", -1},
    {"1.5M", -1},
    {"7X", -1},
    {"10kk", -1},
    {"-5", -1},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadNumStringCases, ::testing::ValuesIn(number_cases));

struct keyword_case {
    const char *keyword;
    const char *text;
    int exact_case;
    int min_length;
    int result;
};

void PrintTo(const keyword_case &c, std::ostream *out) {
    *out << quoted_words({c.keyword ? c.keyword : "(null)", c.text ? c.text : "(null)"}) << " exact case "
         << c.exact_case << " at least " << c.min_length;
}

class MatchAbbreviationCases : public ::testing::TestWithParam<keyword_case> {};

// match_abbreviation returns 1 when text is a leading part of keyword that is at least min_length
// long. With exact_case 0, case is ignored.
TEST_P(MatchAbbreviationCases, Result) {
    const keyword_case &c = GetParam();
    EXPECT_EQ(match_abbreviation(c.keyword, c.text, c.exact_case, c.min_length), c.result)
        << c.keyword << " / " << (c.text ? c.text : "NULL");
}

// Text longer than the keyword ("quits"), empty or null text, an empty keyword, or a part shorter
// than min_length ("st" against 3) all give 0. Punctuation must match too, so "utf-8" does not
// abbreviate "UTF8".
const keyword_case keyword_cases[] = {
    {"quit", "Q", 0, 1, 1},      {"quit", "quit", 0, 1, 1},   {"quit", "quits", 0, 1, 0},
    {"quit", "", 0, 1, 0},       {"escape", "e", 0, 1, 1},    {"deflate", "D", 0, 1, 1},
    {"deflate", "D", 1, 1, 0},   {"deflate", "def", 1, 1, 1}, {"deflate", "dex", 0, 1, 0},
    {"store", "st", 0, 3, 0},    {"store", "sto", 0, 3, 1},   {"UTF8", "utf-8", 0, 1, 0},
    {"UTF8", "utf8", 0, 1, 1},   {"", "x", 0, 1, 0},          {"quit", nullptr, 0, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, MatchAbbreviationCases, ::testing::ValuesIn(keyword_cases));

}  // namespace
