// Random names and patterns through the name services: under the sanitizer
// build any read past a name or pattern shows here. Fixed seeds keep runs
// repeatable.
#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>

#include "names/name_encoding.h"
#include "names/stored_name.h"
#include "names/wildcard.h"

namespace {

// The length is drawn from 0 to max_length inclusive, so empty texts occur. The alphabet must not
// be empty.
std::string random_text(std::mt19937 &rng, const std::string &alphabet, std::size_t max_length) {
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length(rng), ' ');
    for (char &ch : text) ch = alphabet[pick(rng)];
    return text;
}

TEST(RandomNames, Utf8DecodeEncodeRoundTrip) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    std::mt19937 rng(7);
    std::string alphabet;
    // Byte zero is left out because the texts are passed as C strings and a zero would cut them
    // short.
    for (int b = 1; b < 256; ++b) alphabet += static_cast<char>(b);
    int valid = 0;
    for (int i = 0; i < 20000; ++i) {
        // Odd rounds draw from every byte. Even rounds draw from a few ASCII, continuation and
        // lead bytes, which makes valid multibyte sequences far more likely.
        std::string bytes = random_text(rng, i % 2 ? alphabet : "a\x80\xbf\xc3\xe2\xf0\xfc\xfd", 12);
        auto wide = utf8_to_wide_string(bytes.c_str());
        auto escaped = utf8_to_escaped_form(bytes.c_str());
        auto local = utf8_to_local_form(bytes.c_str(), i % 3 ? non_ascii::local : non_ascii::escaped);
        // All three UTF-8 entry points must agree on which inputs are valid.
        EXPECT_EQ(wide.has_value(), escaped.has_value());
        EXPECT_EQ(wide.has_value(), local.has_value());
        if (!wide) continue;
        ++valid;
        for (char ch : *escaped) ASSERT_TRUE(ch >= 0x20 && ch <= 0x7E);
        auto again = wide_to_utf8_string(wide);
        ASSERT_TRUE(again);
        // Overlong forms come back shortest; decoding that gives the same.
        EXPECT_EQ(utf8_to_wide_string(again->c_str()), wide);
    }
    // Ensures that enough inputs were valid for the round trip to have been exercised.
    EXPECT_GT(valid, 100);
    std::setlocale(LC_CTYPE, "C");
}

TEST(RandomNames, WildcardMatcherStaysInsideItsTexts) {
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // Odd rounds stop at slashes and every seventh round turns wildcards off, so all four
        // combinations occur.
        const wildcard_rules rules{.stop_at_slash = i % 2 == 1, .no_wildcards = i % 7 == 0};
        std::string pattern = random_text(rng, "ab/*?[]!^-\\", 8);
        std::string name = random_text(rng, "ab/-]\\", 10);
        int core = wildcard_match_core(pattern.c_str(), name.c_str(), 0, rules);
        // The core result is 0, 1 or 2. wildcard_match must give 1 exactly when the core does, and
        // fold 2 into 0.
        ASSERT_TRUE(core >= 0 && core <= 2);
        EXPECT_EQ(wildcard_match(pattern.c_str(), name.c_str(), 0, rules), core == 1 ? 1 : 0);
        // A pattern without special characters matches itself.
        if (pattern.find_first_of("*?[\\") == std::string::npos) {
            EXPECT_EQ(wildcard_match(pattern.c_str(), pattern.c_str(), 0, rules), 1);
        }
    }
}

TEST(RandomNames, StoredNamesAreNeverAbsolute) {
    std::mt19937 rng(13);
    for (int i = 0; i < 20000; ++i) {
        const stored_name_rules rules{.dos_names = i % 3 == 0};
        std::string path = random_text(rng, "./a ", 10);
        const std::string stored = external_to_internal_name(path.c_str(), rules);
        // Neither a leading slash nor a leading ./ may survive, including with the DOS mapping on
        // every third round.
        EXPECT_TRUE(stored.empty() || stored[0] != '/') << path << " -> " << stored;
        EXPECT_NE(stored.rfind("./", 0), 0u) << path << " -> " << stored;
    }
}

}  // namespace
