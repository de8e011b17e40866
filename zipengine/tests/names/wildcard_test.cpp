#include "names/wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <regex.h>
#include <string>
#include <vector>

namespace {

enum mode_bits { plain = 0, ws = 1, nw = 2, no_brackets = 4 };

struct Case {
    const char *pattern;
    const char *name;
    int modes;
    int expected;
};

wildcard_rules rules_of(int modes) {
    return {.stop_at_slash = (modes & ws) != 0,
            .no_wildcards = (modes & nw) != 0,
            .brackets = (modes & no_brackets) == 0};
}

void check(const Case &c) {
    const wildcard_rules rules = rules_of(c.modes);
    SCOPED_TRACE(std::string("pattern ") + c.pattern + " name " + c.name + " modes " +
                 std::to_string(c.modes));
    EXPECT_EQ(wildcard_match(c.pattern, c.name, 0, rules), c.expected);
    // The case flag never changes the result.
    EXPECT_EQ(wildcard_match(c.pattern, c.name, 1, rules), c.expected);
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
    EXPECT_EQ(wildcard_match_core("*.c", "main.h", 0, rules_of(ws)), 2);
    EXPECT_EQ(wildcard_match_core("*.c", "src/main.c", 0, rules_of(ws)), 0);
    EXPECT_EQ(wildcard_match_core("*?x", "abc", 0, rules_of(plain)), 2);
    EXPECT_EQ(wildcard_match_core("*.c", "main.h", 0, rules_of(plain)), 0);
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

namespace {

// The same patterns as regular expressions: "*" any run of characters ("**"
// with -ws), a single "*" with -ws any run without "/", "?" one character
// (not "/" with -ws). The generator leaves out what the matcher does
// differently on purpose: trailing star runs (the end of the name is not
// tried after a star followed by stars), escapes in literal tails, and with
// -ws lists that can match "/" (a single star never hands a "/" on to them).
std::string as_regex(const std::string &pattern, bool stop_dirs) {
    std::string re;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '*') {
            bool double_star = stop_dirs && i + 1 < pattern.size() && pattern[i + 1] == '*';
            if (double_star) ++i;
            re += stop_dirs && !double_star ? "[^/]*" : ".*";
        } else if (c == '?') {
            re += stop_dirs ? "[^/]" : ".";
        } else if (c == '[') {
            std::size_t end = pattern.find(']', i);
            std::string list = pattern.substr(i + 1, end - i - 1);
            if (list[0] == '!') list[0] = '^';
            re += "[" + list + "]";
            i = end;
        } else {
            re += c;
        }
    }
    return re;
}

// The C library's POSIX regular expressions as the independent judge:
// std::regex drags in code that GCC 12 wrongly reports as reading
// uninitialized memory when built with the sanitizers.
class posix_regex {
public:
    explicit posix_regex(const std::string &expression) {
        ok_ = regcomp(&compiled_, ("^(" + expression + ")$").c_str(), REG_EXTENDED | REG_NOSUB) == 0;
    }
    ~posix_regex() {
        if (ok_) regfree(&compiled_);
    }
    posix_regex(const posix_regex &) = delete;
    posix_regex &operator=(const posix_regex &) = delete;
    bool ok() const { return ok_; }
    bool matches(const std::string &name) const { return regexec(&compiled_, name.c_str(), 0, nullptr, 0) == 0; }

private:
    regex_t compiled_{};
    bool ok_ = false;
};

}  // namespace

TEST(Wildcard, AgreesWithRegularExpressions) {
    std::mt19937 rng(5);
    const std::vector<std::string> common = {"a", "b", "/", "?", "*", "*", "[ab]", "[a-b]", "[!/a]"};
    std::uniform_int_distribution<int> token_count(1, 6), name_length(0, 8), name_char(0, 2);
    for (int i = 0; i < 3000; ++i) {
        bool stop_dirs = i % 2;
        std::vector<std::string> tokens = common;
        if (!stop_dirs) tokens.push_back("[!a]");  // may match "/"
        std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
        std::string pattern;
        for (int n = token_count(rng); n > 0; --n) pattern += tokens[pick(rng)];
        std::size_t stars = pattern.size() - 1 - pattern.find_last_not_of('*');
        if (pattern.find_last_not_of('*') == std::string::npos) stars = pattern.size();
        if (stars > (stop_dirs ? 2u : 1u)) continue;

        const wildcard_rules rules = rules_of(stop_dirs ? ws : plain);
        const posix_regex re(as_regex(pattern, stop_dirs));
        ASSERT_TRUE(re.ok()) << as_regex(pattern, stop_dirs);
        for (int k = 0; k < 20; ++k) {
            std::string name;
            for (int n = name_length(rng); n > 0; --n) name += "ab/"[name_char(rng)];
            SCOPED_TRACE("pattern " + pattern + " name " + name + (stop_dirs ? " -ws" : ""));
            ASSERT_EQ(wildcard_match(pattern.c_str(), name.c_str(), 0, rules),
                      re.matches(name) ? 1 : 0);
        }
    }
}
