// Readers for option values: sizes with an optional K/M/G/T suffix and
// keywords given by any leading part.
#pragma once
#include <cstdint>

// A size such as 10, 64k or 2M; -1 when the text is no valid size (with a
// warning for a missing, non-digit or overlong text) or when it does not
// fit in 64 bits.
int64_t ReadNumString(const char *text);

// 1 when text is a leading part of keyword at least min_length characters
// long (compared case-folded unless exact_case), else 0.
int match_abbreviation(const char *keyword, const char *text, int exact_case, int min_length);
