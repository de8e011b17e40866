/*
 * Exercises `run_words`, which takes the words of a command line and returns a status, the text
 * written to output and the text written to the error stream. The tests pin the order of the
 * checks: an unknown first word, too few words, and numbers that do not parse. They also cover
 * when an optional number is read and an arithmetic overflow in `kc`.
 */
#include "cryptutil.h"

#include <gtest/gtest.h>

using cryptutil::run_words;

namespace {

const char index_failure[] = "Unhandled exception: Index out of bounds (IndexError)\n";

// `rfind` starting at position 0 can only match there, so this is a prefix test.
bool starts_with(const std::string &text, const std::string &start) { return text.rfind(start, 0) == 0; }

} // namespace

TEST(Dispatcher, NoWordsIsTheArgumentCountFailure)
{
    // With no words at all, even the command word is out of range, so the failure is an unhandled
    // IndexError and nothing is written to output.
    auto result = run_words({});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, index_failure);
    EXPECT_EQ(result.output, "");
}

TEST(Dispatcher, UnknownWordPrintsErrorOneOnly)
{
    // Matching is exact and case-sensitive: a different case, an added letter, a prefix, a leading
    // blank and the empty word all fail. Eight words are enough for every command, so the word
    // count is never the cause, and the message goes to output rather than to the error stream.
    for (const char *word : {"ED", "edx", "", "e", " ed", "lhx"}) {
        auto result = run_words({word, "a", "b", "c", "d", "e", "f", "g"});
        EXPECT_EQ(result.status, 1) << word;
        EXPECT_EQ(result.output, "error(1)\n") << word;
        EXPECT_EQ(result.error, "") << word;
    }
}

TEST(Dispatcher, TooFewWordsFailsBeforeAnythingHappens)
{
    const struct {
        const char *word;
        size_t minimum;
    } table[] = {{"ed", 8}, {"et", 7}, {"fh", 2},  {"f2", 2},  {"ca", 4}, {"cp", 2}, {"ba", 3},
                 {"bc", 2}, {"bga", 3}, {"bgb", 2}, {"kc", 4}, {"kd", 3}, {"ke", 3}, {"re", 3}};
    for (const auto &entry : table) {
        // Numeric words are all valid here, so only the count can fail; the
        // file names do not exist, so a file opened too early would show.
        std::vector<std::string> words{entry.word};
        // This pads to one word fewer than `minimum`, which counts the command word. For "ed" (8)
        // that is "ed" plus six "5"s, 7 words in all; for "fh" (2) it is the command word alone.
        while (words.size() + 1 < entry.minimum)
            words.push_back("5");
        auto result = run_words(words);
        EXPECT_EQ(result.status, 1) << entry.word;
        EXPECT_TRUE(starts_with(result.error, index_failure)) << entry.word << ": " << result.error;
        EXPECT_EQ(result.output, "") << entry.word;
    }
}

TEST(Dispatcher, KcReadsRoundsBeforeCheckingTheFullCount)
{
    // `kc` parses its third word before it checks for a fourth. A bad third word therefore reports
    // the Int32 failure, while a good one reaches the IndexError.
    auto bad_rounds = run_words({"kc", "text", "x"});
    EXPECT_TRUE(starts_with(bad_rounds.error, "Unhandled exception: Invalid Int32: \"x\" (")) << bad_rounds.error;
    auto good_rounds = run_words({"kc", "text", "5"});
    EXPECT_TRUE(starts_with(good_rounds.error, index_failure)) << good_rounds.error;
    auto bad_every = run_words({"kc", "text", "5", "y"});
    EXPECT_TRUE(starts_with(bad_every.error, "Unhandled exception: Invalid Int32: \"y\" (")) << bad_every.error;
}

TEST(Dispatcher, OptionalNumberIsReadOnlyWithTheExactWordCount)
{
    EXPECT_TRUE(starts_with(run_words({"bc", "pw", "4"}).output, "$2a$04$"));
    // Blanks, a plus sign and leading zeros are all accepted, so " +04 " gives cost 4, as "4"
    // does.
    EXPECT_TRUE(starts_with(run_words({"bc", "pw", " +04 "}).output, "$2a$04$"));
    // One word more: the number is never examined and the default applies.
    auto extra = run_words({"bc", "pw", "4", "more"});
    EXPECT_EQ(extra.status, 0);
    EXPECT_TRUE(starts_with(extra.output, "$2a$10$")) << extra.output;
    auto not_examined = run_words({"bc", "pw", "junk", "more"});
    EXPECT_EQ(not_examined.status, 0) << not_examined.error;

    // With exactly four words, `re` parses its optional fourth word, and "abc" fails.
    auto bad = run_words({"re", "in", "prefix", "abc"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(starts_with(bad.error, "Unhandled exception: Invalid Int32: \"abc\" (")) << bad.error;
    // With the minimum missing, the optional word is not read at all.
    auto short_re = run_words({"re", "in"});
    EXPECT_TRUE(starts_with(short_re.error, index_failure)) << short_re.error;
}

TEST(Dispatcher, ExtraWordsAreIgnored)
{
    // `lh` needs two words, and the extra ones do not change the outcome: it still succeeds with a
    // 172-character, padded Base64 result.
    auto result = run_words({"lh", "a", "b", "c"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 172u);
    EXPECT_EQ(result.output.back(), '=');
}

TEST(Dispatcher, HashKeystreamOverflowWithLowestEvery)
{
    // Rounds 2 with `every` at the lowest Int32 overflows, while rounds 1 succeeds with the same
    // value.
    auto result = run_words({"kc", "abc", "2", "-2147483648"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(starts_with(result.error, "Unhandled exception: Arithmetic overflow (")) << result.error;
    // With rounds 1 the chain never runs, so nothing overflows.
    EXPECT_EQ(run_words({"kc", "abc", "1", "-2147483648"}).status, 0);
}
