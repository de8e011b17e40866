// The command-line parser: what it returns for each word and how it leaves
// the argument vector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/option_parser.h"
#include "options/option_table.h"
#include "support/case_words.h"

namespace {

// One result as text: the option's long name (its short name when it has
// none), "=value" when a value came with it, "-" when negated; name words
// as "name:<word>".
std::string describe(uint64_t id, const parser_state &ps) {
    if (id == opt_name_word) return "name:" + ps.value.value_or("<none>");
    std::string text;
    // The table ends at a row whose option_id is 0, so the scan stops there; an id that matches no
    // row leaves the text empty.
    for (int i = 0; option_table[i].option_id != 0; ++i) {
        if (option_table[i].option_id == id) {
            // A long name that is an empty string counts as absent, and the short name is used
            // instead.
            text = *option_table[i].long_name ? option_table[i].long_name : option_table[i].short_name;
            break;
        }
    }
    // The negation mark comes before any value, so "-j-" prints "junk-paths-", while "-s-" prints
    // "split-size=-" because "-" is taken as the value of s, not as negation.
    if (ps.negated) text += "-";
    if (ps.value) text += "=" + *ps.value;
    return text;
}

struct parse_result {
    std::vector<std::string> results;
    arg_words vector;
    int word_count = 0;
};

// Each case's words are preceded by a command word "zip", which the parser counts but never
// reports. The vector is handed to next_option by reference, so r.vector ends up holding whatever
// reordering the parser did.
parse_result parse(const std::vector<std::string> &words) {
    parse_result r;
    r.vector = {"zip"};
    r.vector.insert(r.vector.end(), words.begin(), words.end());
    parser_state ps;
    // The guard caps a run at 100 results, so a parser that never returns opt_end makes the case
    // fail instead of hanging.
    for (int guard = 0; guard < 100; ++guard) {
        const uint64_t id = next_option(r.vector, ps);
        if (id == opt_end) break;
        r.results.push_back(describe(id, ps));
    }
    // The word count is read only after the loop, once the parser has reached opt_end.
    r.word_count = ps.word_count;
    return r;
}

struct parse_case {
    std::vector<std::string> words;
    std::vector<std::string> results;
    std::vector<std::string> rearranged;  // empty: the vector stays as given
};

void PrintTo(const parse_case &c, std::ostream *out) { *out << quoted_words(c.words); }

class ParserCases : public ::testing::TestWithParam<parse_case> {};

TEST_P(ParserCases, ResultsAndRearrangedVector) {
    const parse_case &c = GetParam();
    const parse_result r = parse(c.words);
    EXPECT_EQ(r.results, c.results);
    arg_words expected = {"zip"};
    // Expected vector: "zip" followed by the rearranged words, or by the original words when
    // rearranged is empty.
    const auto &tail = c.rearranged.empty() ? c.words : c.rearranged;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(r.vector, expected);
}

// When names come before a list option, the parser moves them after the options and inserts "@" to
// close the list. For example, a.zip -x p1 p2 becomes -x p1 p2 @ a.zip, so a.zip is not read as a
// third exclude item.
const parse_case parse_cases[] = {
    // Short groups; a two-letter name wins over two one-letter ones.
    {{"-qr"}, {"quiet", "recurse-paths"}, {}},
    {{"-lf", "x.log"}, {"logfile-path=x.log"}, {}},
    {{"-dd"}, {"display-dots"}, {}},
    {{"-d"}, {"delete"}, {}},
    {{"-ll"}, {"from-crlf"}, {}},
    {{"-db"}, {"display-bytes"}, {}},
    {{"-h2"}, {"more-help"}, {}},
    {{"-hh"}, {"more-help"}, {}},
    {{"-HH"}, {"more-help"}, {}},
    {{"-H"}, {"help"}, {}},
    {{"-?"}, {"help"}, {}},
    {{"-mm"}, {"mm"}, {}},
    {{"-qlfx.log"}, {"quiet", "logfile-path=x.log"}, {}},
    // Negation.
    {{"-j-"}, {"junk-paths-"}, {}},
    {{"-X-"}, {"strip-extra-"}, {}},
    {{"--junk-paths-"}, {"junk-paths-"}, {}},
    {{"-j-q"}, {"junk-paths-", "quiet"}, {}},
    {{"-s-"}, {"split-size=-"}, {}},
    {{"-b-"}, {"temp-path=-"}, {}},
    // Values: attached, after "=", in the next word whatever it looks like.
    {{"-b", "-q"}, {"temp-path=-q"}, {}},
    {{"-b="}, {"temp-path="}, {}},
    {{"-bdir"}, {"temp-path=dir"}, {}},
    {{"-b=dir"}, {"temp-path=dir"}, {}},
    {{"-b==x"}, {"temp-path==x"}, {}},
    {{"-qb", "dir"}, {"quiet", "temp-path=dir"}, {}},
    // Long options: whole names and unique beginnings.
    {{"--temp", "/tmp"}, {"temp-path=/tmp"}, {}},
    {{"--temp-path=/tmp"}, {"temp-path=/tmp"}, {}},
    {{"--temp-path="}, {"temp-path="}, {}},
    {{"--verbos"}, {"verbose"}, {}},
    {{"--version"}, {"version"}, {}},
    {{"--help"}, {"help"}, {}},
    {{"--more"}, {"more-help"}, {}},
    {{"--force-zip64-"}, {"force-zip64-"}, {}},
    // -version is a short group: v, e, r, then s with the value "ion".
    {{"-version"}, {"verbose", "encrypt", "recurse-paths", "split-size=ion"}, {}},
    // Lists.
    {{"a.zip", "-x", "p1", "p2"},
     {"exclude=p1", "exclude=p2", "name:a.zip"},
     {"-x", "p1", "p2", "@", "a.zip"}},
    {{"-x", "p1", "a.zip"}, {"exclude=p1", "exclude=a.zip"}, {}},
    {{"-x", "p1", "@", "a.zip"}, {"exclude=p1", "name:a.zip"}, {}},
    {{"-x", "p1", "--", "a.zip"}, {"exclude=p1", "name:--", "name:a.zip"}, {}},
    {{"-xp1", "a.zip"}, {"exclude=p1", "name:a.zip"}, {}},
    {{"-x", "@list", "@x", "a.zip"}, {"exclude=@list", "exclude=@x", "exclude=a.zip"}, {}},
    {{"-x", "a", "-q", "b.zip"}, {"exclude=a", "quiet", "name:b.zip"}, {}},
    {{"-x", "a", "-", "b"}, {"exclude=a", "name:-", "name:b"}, {}},
    {{"--exclude", "p1", "p2"}, {"exclude=p1", "exclude=p2"}, {}},
    {{"--exclude=p1", "p2"}, {"exclude=p1", "name:p2"}, {}},
    {{"a.zip", "-i", "*.c", "*.h", "@", "f1"},
     {"include=*.c", "include=*.h", "name:a.zip", "name:f1"},
     {"-i", "*.c", "*.h", "@", "a.zip", "f1"}},
    {{"a.zip", "f1", "-i", "*.c", "-x", "*.o", "*.a"},
     {"include=*.c", "exclude=*.o", "exclude=*.a", "name:a.zip", "name:f1"},
     {"-i", "*.c", "-x", "*.o", "*.a", "@", "a.zip", "f1"}},
    // "--": every later word is a name, "--" itself included.
    {{"a.zip", "-q", "f1", "--", "-r"},
     {"quiet", "name:a.zip", "name:f1", "name:--", "name:-r"},
     {"-q", "a.zip", "f1", "--", "-r"}},
    {{"--", "-q", "--"}, {"name:--", "name:-q", "name:--"}, {}},
    // Options come first; the vector ends up options first, names after.
    {{"a.zip", "f1", "-b", "tmp", "f2", "-qv"},
     {"temp-path=tmp", "quiet", "verbose", "name:a.zip", "name:f1", "name:f2"},
     {"-b", "tmp", "-qv", "a.zip", "f1", "f2"}},
    {{"a.zip", "-qb", "dir", "f1"},
     {"quiet", "temp-path=dir", "name:a.zip", "name:f1"},
     {"-qb", "dir", "a.zip", "f1"}},
    {{"a.zip", "-x", "p1", "@", "f1"}, {"exclude=p1", "name:a.zip", "name:f1"}, {"-x", "p1", "@", "a.zip", "f1"}},
    {{"a.zip", "-x", "p1", "-q", "f1"},
     {"exclude=p1", "quiet", "name:a.zip", "name:f1"},
     {"-x", "p1", "-q", "a.zip", "f1"}},
    {{"a.zip", "--exclude", "p1", "p2"},
     {"exclude=p1", "exclude=p2", "name:a.zip"},
     {"--exclude", "p1", "p2", "@", "a.zip"}},
    {{"a.zip", "--temp-path", "t", "f1", "--quiet"},
     {"temp-path=t", "quiet", "name:a.zip", "name:f1"},
     {"--temp-path", "t", "--quiet", "a.zip", "f1"}},
    {{"-", "-q"}, {"quiet", "name:-"}, {"-q", "-"}},
    {{"a.zip", "f1"}, {"name:a.zip", "name:f1"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, ParserCases, ::testing::ValuesIn(parse_cases));

// With only the command word, the first call already ends and counts that one word; an empty
// vector ends with a count of 0.
TEST(Parser, CommandWordAloneEndsAtOnce) {
    arg_words vector = {"zip"};
    parser_state ps;
    EXPECT_EQ(next_option(vector, ps), opt_end);
    EXPECT_EQ(ps.word_count, 1);
    arg_words empty;
    parser_state ps2;
    EXPECT_EQ(next_option(empty, ps2), opt_end);
    EXPECT_EQ(ps2.word_count, 0);
}

// Every list item is returned under the list option's own id ('i' here), with the item as its
// value and negation 0. The second call, for "b", keeps option_index on -i's row.
TEST(Parser, ListItemsCarryTheListId) {
    arg_words vector = {"zip", "-i", "a", "b"};
    parser_state ps;
    EXPECT_EQ(next_option(vector, ps), uint64_t{'i'});
    EXPECT_EQ(next_option(vector, ps), uint64_t{'i'});
    EXPECT_EQ(ps.option_index, 42);  // the row of -i
    EXPECT_EQ(*ps.value, "b");
    EXPECT_EQ(ps.negated, 0);
    EXPECT_EQ(next_option(vector, ps), opt_end);
}

// Once the options are done, the first name index points at the end of the
// vector and the name words come one per call, in order.
TEST(Parser, NamePhaseHoldsTheEndOfTheVector) {
    // Trace: the first call skips "a.zip" and returns 'q', leaving first_name_index at 1, where
    // "a.zip" was. By the first name call, the vector has become zip -q a.zip f1. So "a.zip" sits
    // at word_index 2, and first_name_index is 4, the vector's size.
    arg_words vector = {"zip", "a.zip", "-q", "f1"};
    parser_state ps;
    EXPECT_EQ(next_option(vector, ps), uint64_t{'q'});
    EXPECT_EQ(ps.first_name_index, 1);
    EXPECT_EQ(next_option(vector, ps), opt_name_word);
    EXPECT_EQ(*ps.value, "a.zip");
    EXPECT_EQ(ps.word_index, 2);
    EXPECT_EQ(ps.first_name_index, 4);
    EXPECT_EQ(ps.word_position, position_name_phase);
    EXPECT_EQ(next_option(vector, ps), opt_name_word);
    EXPECT_EQ(*ps.value, "f1");
    EXPECT_EQ(next_option(vector, ps), opt_end);
    // At the end the value is cleared, so a caller cannot reuse the last name.
    EXPECT_FALSE(ps.value);
    EXPECT_EQ(next_option(vector, ps), opt_end) << "a call after the end stays at the end";
}

// Rows are counted by walking to the terminating row, whose option_id is 0 and whose short_name is
// null. Row 0's id is the character '0' itself, while the two-letter "cd" row has id 261.
TEST(OptionTable, RowsAndIds) {
    int rows = 0;
    while (option_table[rows].option_id != 0) ++rows;
    EXPECT_EQ(rows, 93);
    EXPECT_EQ(option_table[0].option_id, uint64_t{'0'});
    EXPECT_STREQ(option_table[13].short_name, "cd");
    EXPECT_EQ(option_table[13].option_id, 261u);
    EXPECT_STREQ(option_table[92].long_name, "names-stdin");
    EXPECT_EQ(option_table[93].short_name, nullptr);
}

// A count of 0 copies up to the null terminator, and a larger count still stops there (9 gives 3
// words). A negative count or a null array gives an empty vector.
TEST(ArgVector, CopyFreeInsert) {
    const char *words[] = {"zip", "-q", "a.zip", nullptr};
    EXPECT_EQ(copy_arg_vector(words, 0), (arg_words{"zip", "-q", "a.zip"}));
    EXPECT_EQ(copy_arg_vector(words, 2), (arg_words{"zip", "-q"}));
    EXPECT_EQ(copy_arg_vector(words, 9), (arg_words{"zip", "-q", "a.zip"}));
    EXPECT_TRUE(copy_arg_vector(words, -1).empty());
    EXPECT_TRUE(copy_arg_vector(nullptr, 0).empty());

    arg_words v = copy_arg_vector(words, 0);
    // insert_into_arg_vector returns the new size: "@" at index 2 goes before "a.zip". An index
    // past the end appends, and a null word inserts nothing.
    EXPECT_EQ(insert_into_arg_vector(v, "@", 2), 4);
    EXPECT_EQ(v, (arg_words{"zip", "-q", "@", "a.zip"}));
    EXPECT_EQ(insert_into_arg_vector(v, "end", 99), 5);
    EXPECT_EQ(v.back(), "end");
    EXPECT_EQ(insert_into_arg_vector(v, nullptr, 0), 5);
    // free_arg_vector returns how many words it removed, so a second call on the emptied vector
    // returns 0.
    EXPECT_EQ(free_arg_vector(v), 5);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(free_arg_vector(v), 0);
}

}  // namespace
