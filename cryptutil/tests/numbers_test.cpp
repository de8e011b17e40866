/*
 * Tests `read_int32` against both accepted and rejected words. It accepts ASCII and several
 * Unicode blanks around the number, one optional sign, leading zeros, and exactly the Int32 range.
 * Every rejected word throws a `failure` whose message quotes the word in escaped form.
 */
#include "failure.h"
#include "numbers.h"

#include <gtest/gtest.h>

using namespace cryptutil;

TEST(ReadInt32, AcceptsBlanksSignsAndLeadingZeros)
{
    const struct {
        const char *word;
        int32_t value;
    } cases[] = {
        {"12", 12},
        {" 12 ", 12},
        {"\t\n\v\f\r12\r\n", 12},
        {"+12", 12},
        {"-12", -12},
        {"007", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0000000000002147483647", 2147483647},
        {"\xc2\xa0" "5\xe2\x80\xa8", 5},       // no-break space, line separator
        {"\xe3\x80\x80-5\xe2\x80\xa9", -5},    // ideographic space, paragraph separator
        {"\xe1\x9a\x80" "9\xe2\x80\x8a", 9},    // ogham space mark, hair space
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_int32(c.word), c.value) << escape_text(c.word);
}

TEST(ReadInt32, RejectsEverythingElseWithTheQuotedWord)
{
    const struct {
        std::string word;
        const char *message;
    } cases[] = {
        {"", "Invalid Int32: \"\""},
        {" ", "Invalid Int32: \" \""},
        {"+", "Invalid Int32: \"+\""},
        {"1_000", "Invalid Int32: \"1_000\""},
        {"0x10", "Invalid Int32: \"0x10\""},
        {"12.0", "Invalid Int32: \"12.0\""},
        {"2147483648", "Invalid Int32: \"2147483648\""},
        {"-2147483649", "Invalid Int32: \"-2147483649\""},
        {"99999999999999999999", "Invalid Int32: \"99999999999999999999\""},
        {"1 2", "Invalid Int32: \"1 2\""},
        {"+-1", "Invalid Int32: \"+-1\""},
        {"abc", "Invalid Int32: \"abc\""},
        {"\xe2\x80\x8b" "1", "Invalid Int32: \"\xe2\x80\x8b" "1\""}, // zero width space is no blank
        {"\xc2\x85" "1", "Invalid Int32: \"\\u00851\""},             // nor is next line
        {"a\"b\\c\n", "Invalid Int32: \"a\\\"b\\\\c\\n\""},
        {std::string("1\0", 2), "Invalid Int32: \"1\\x00\""},
        {"\xff" "1", "Invalid Int32: \"\\xff1\""},
    };
    for (const auto &c : cases) {
        try {
            read_int32(c.word);
            // Reached only when `read_int32` returned instead of throwing.
            ADD_FAILURE() << "accepted " << escape_text(c.word);
        } catch (const failure &f) {
            EXPECT_STREQ(f.what(), c.message);
        }
    }
}
