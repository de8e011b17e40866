/*
 * Checks wildcard_match under the settings taken from run. With ws (wild_stop_dirs), "*" and "?"
 * do not cross '/' but "**" does; nw (no_wildcards) leaves only "?" as a wildcard; no_brackets
 * turns bracket lists off. check resets run for every case and requires the same result with the
 * case flag 0 and 1. wildcard_match_core's result 2 is checked separately.
 */
#include "wildcard.h"

#include <gtest/gtest.h>

#include "run_state.h"

namespace {

// The bits can be combined in one case's modes.
enum mode_bits { plain = 0, ws = 1, nw = 2, no_brackets = 4 };

struct Case {
    const char *pattern;
    const char *name;
    int modes;
    int expected;
};

void set_modes(int modes) {
    run = run_state{};
    run.settings.wild_stop_dirs = (modes & ws) != 0;
    run.settings.no_wildcards = (modes & nw) != 0;
    // The no_brackets bit inverts into bracket_wildcards, so plain cases have bracket lists on.
    run.settings.bracket_wildcards = (modes & no_brackets) ? 0 : 1;
}

void check(const Case &c) {
    set_modes(c.modes);
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " name " + c.name + " modes " +
                 std::to_string(c.modes));
    EXPECT_EQ(wildcard_match(c.pattern, c.name, 0), c.expected);
    // The case flag never changes the result.
    EXPECT_EQ(wildcard_match(c.pattern, c.name, 1), c.expected);
}

TEST(Wildcard, StarsWithAndWithoutStopDirs) {
    const Case cases[] = {
        {"*.c", "main.c", ws, 1},
        {"*.c", "src/main.c", ws, 0},
        {"**.c", "src/main.c", ws, 1},
        {"src/*.c", "src/main.c", ws, 1},
        {"src/*.c", "src/sub/main.c", ws, 0},
        {"*.c", "main.c", plain, 1},
        {"*.c", "src/main.c", plain, 1},
        {"*", "a/b", plain, 1},
        {"*", "a/b", ws, 0},
        {"*", "", plain, 1},
        {"*", "", ws, 1},
        {"*/*", "a/b", ws, 1},
        {"*\\/b", "a/b", ws, 1},
        {"x**", "x", plain, 0},
        {"x**", "xy", plain, 1},
        {"a*b*c", "aXbYc", plain, 1},
        {"a*b*c", "aXbY", plain, 0},
        {"*.txt", "notes.txt", plain, 1},
        {"*.txt", "txt", plain, 0},
        {"*a\\b", "xa\\b", plain, 1},  // a literal tail compares "\" as itself
        {"*?", "", plain, 0},
    };
    for (const auto &c : cases) check(c);
}

// A "**" before a "/" must reach every directory depth, not only the first.
TEST(Wildcard, DoubleStarReachesEveryDepthWithStopDirs) {
    const Case cases[] = {
        {"**/*.c", "src/main.c", ws, 1},
        {"**/*.c", "src/sub/main.c", ws, 1},
        {"**/*.c", "a/b/c/d/main.c", ws, 1},
        {"**/*.c", "src/sub/main.h", ws, 0},
        {"**/*.c", "main.c", ws, 0},
        {"**/s*/*.c", "top/src/x/sub/m.c", ws, 1},
        {"**/x?/*.c", "a/x/b/xy/m.c", ws, 1},
    };
    for (const auto &c : cases) check(c);
}

TEST(Wildcard, CoreResultTwoOnlyAtTheEndOfTheName) {
    set_modes(ws);
    // With ws, a "*" that reaches the end of the name without a match gives 2, while one stopped
    // at a '/' gives 0. In plain mode the same "*.c" against main.h gives 0.
    EXPECT_EQ(wildcard_match_core("*.c", "main.h", 0), 2);
    EXPECT_EQ(wildcard_match_core("*.c", "src/main.c", 0), 0);
    set_modes(plain);
    EXPECT_EQ(wildcard_match_core("*?x", "abc", 0), 2);
    EXPECT_EQ(wildcard_match_core("*.c", "main.h", 0), 0);
}

TEST(Wildcard, QuestionMark) {
    const Case cases[] = {
        {"a?b", "a/b", plain, 1},
        {"a?b", "a/b", ws, 0},
        {"a?b", "axb", ws, 1},
        {"?", "", plain, 0},
        {"??", "a", plain, 0},
        {"a?b", "axb", nw, 1},
    };
    for (const auto &c : cases) check(c);
}

TEST(Wildcard, BracketLists) {
    const Case cases[] = {
        {"[a-c]x", "bx", plain, 1},
        {"[a-c]x", "dx", plain, 0},
        {"[!a-c]x", "dx", plain, 1},
        {"[!a-c]x", "ax", plain, 0},
        {"[^a-c]x", "dx", plain, 1},
        {"[\\]]", "]", plain, 1},
        {"[a\\]]", "]", plain, 1},
        {"[a-c", "a", plain, 0},
        {"[abc", "[abc", plain, 0},
        {"[]a", "a", plain, 0},  // "]" first closes an empty list
        {"[!]a", "xa", plain, 1},
        {"[-a]", "-", plain, 1},
        {"[a-]", "a", plain, 0},
        {"[a-]", "-", plain, 0},
        {"[c-a]", "b", plain, 0},
        {"[\\a-\\c]", "b", plain, 1},  // escaped characters can bound a range
        {"[\\a-\\c]", "\\", plain, 0},
        {"[a-c]", "", plain, 0},
        {"[\x80-\xff]", "\xe9", plain, 1},  // ranges compare unsigned bytes
        {"[a-c]x", "[a-c]x", no_brackets, 1},
        {"[a-c]x", "bx", no_brackets, 0},
    };
    for (const auto &c : cases) check(c);
}

TEST(Wildcard, NoWildcardsLeavesOnlyQuestionMark) {
    const Case cases[] = {
        {"*.c", "*.c", nw, 1},
        {"*.c", "main.c", nw, 0},
        {"[a]", "[a]", nw, 1},
        {"[a]", "a", nw, 0},
        {"a\\b", "a\\b", nw, 1},  // "\" is literal too
        {"?.c", "x.c", nw, 1},
    };
    for (const auto &c : cases) check(c);
}

TEST(Wildcard, Escapes) {
    const Case cases[] = {
        {"a\\*", "a*", plain, 1},
        {"a\\*", "ab", plain, 0},
        {"a\\", "a", plain, 0},
        {"a\\", "a\\", plain, 0},
        {"\\?", "?", plain, 1},
        {"\\?", "x", plain, 0},
        {"*\\*", "x\\*", plain, 1},  // a literal tail: "\" compared as itself
        {"*\\*", "x*", plain, 0},
        {"", "", plain, 1},
        {"", "a", plain, 0},
        {"abc", "abcd", plain, 0},
    };
    for (const auto &c : cases) check(c);
}

}  // namespace
