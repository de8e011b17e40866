// The wildcard matcher behind name patterns: "?", "*", "**" with -ws,
// "[...]" lists and "\" escapes, as the rules say. All comparisons are exact
// byte comparisons.
#pragma once

// What the options say about wildcards.
struct wildcard_rules {
    bool stop_at_slash = false;  // -ws: "*" and "?" stop at "/", "**" does not
    bool no_wildcards = false;   // -nw: "*" and "[" are plain characters
    bool brackets = true;        // "[...]" lists
};

// 1 when the whole name matches the pattern, else 0. The case flag is
// passed through unchanged and does not change the result.
int wildcard_match(const char *pattern, const char *name, int case_flag, const wildcard_rules &rules);

// 1 match, 0 no match, 2 no match here nor from any later position of the
// name (which lets an enclosing star stop trying).
int wildcard_match_core(const char *pattern, const char *name, int case_flag, const wildcard_rules &rules);
