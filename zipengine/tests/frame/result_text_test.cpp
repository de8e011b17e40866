// The caller's copy of a run's messages: whole when it fits, else its
// beginning and its end around a line that says how much was left out.
#include "frame/result_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string lines(int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n)
        text += "line " + std::to_string(n) + "\n";
    return text;
}

std::string result_of(const std::string &text, size_t limit) {
    FILE *stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);  // wherever the stream stands, all of it is read
    std::vector<char> buffer(limit + 1, '#');
    const size_t length = read_result_text(stream, buffer.data(), limit);
    EXPECT_EQ(std::ftell(stream), static_cast<long>(text.size())) << "the stream is left at its end";
    std::fclose(stream);
    EXPECT_LE(length, limit);
    EXPECT_EQ(buffer[length], '\0');
    return std::string(buffer.data(), length);
}

// The pieces of a cut result: the kept beginning (without a line end the
// cut added), the number of bytes the marker line names, the kept end.
struct cut_result {
    std::string head;
    unsigned long long left_out = 0;
    std::string tail;
};

cut_result split_cut(const std::string &result, const std::string &text) {
    static const std::string before = "\n... ", after = " bytes of messages left out ...\n";
    cut_result cut;
    const size_t start = result.find(before);
    const size_t digits = start == std::string::npos ? start : start + before.size();
    const size_t end = digits == std::string::npos ? digits : result.find(after, digits);
    EXPECT_NE(end, std::string::npos) << result;
    if (end == std::string::npos)
        return cut;
    const std::string number = result.substr(digits, end - digits);
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    cut.head = result.substr(0, start + 1);
    if (text.compare(0, cut.head.size(), cut.head) != 0)
        cut.head.pop_back();  // the line end the cut added
    cut.left_out = std::stoull(number);
    cut.tail = result.substr(end + after.size());
    EXPECT_EQ(text.substr(0, cut.head.size()), cut.head) << "the beginning is the text's own";
    EXPECT_TRUE(text.ends_with(cut.tail)) << "the end is the text's own";
    EXPECT_EQ(cut.head.size() + cut.left_out + cut.tail.size(), text.size());
    return cut;
}

TEST(ResultText, TextThatFitsIsCopiedWhole) {
    const size_t limit = 25000;
    const std::string many = lines(1, 20000);
    for (const std::string &text : {std::string(), std::string("adding: a\n"), std::string(limit, 'x'),
                                    many.substr(0, limit), many.substr(0, limit - 1) + "\n"})
        EXPECT_EQ(result_of(text, limit), text);
}

TEST(ResultText, LongTextKeepsItsFirstAndLastLines) {
    const std::string report = "zip I/O error: No space left on device\n"
                               "zip error: Output file write failure (was writing a.zip)\n";
    struct row {
        const char *what;
        std::string text;
        size_t limit;
    };
    const row rows[] = {
        {"one byte over", lines(1, 5000).substr(0, 25000) + "x\n", 25000},
        {"many lines, then the report", lines(1, 5000) + report, 25000},
        {"far more", lines(1, 200000) + report, 25000},
        {"a small room", lines(1, 100) + report, 400},
        {"no line end at the end", lines(1, 5000) + "adding: open", 25000},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string result = result_of(r.text, r.limit);
        const cut_result cut = split_cut(result, r.text);
        EXPECT_TRUE(cut.head.starts_with("line 1\nline 2\n"));
        EXPECT_TRUE(cut.head.ends_with("\n")) << "the beginning ends at a line end";
        EXPECT_TRUE(cut.tail.size() == r.text.size() ||
                    r.text[r.text.size() - cut.tail.size() - 1] == '\n') << "the end starts a line";
        EXPECT_GE(cut.tail.size(), r.limit / 2 - 20) << "the end has half the room";
        EXPECT_GE(result.size(), r.limit - 60) << "the room is used";
        if (r.text.ends_with(report)) {
            EXPECT_TRUE(cut.tail.ends_with(report));
        }
    }
}

TEST(ResultText, LinesTooLongToKeepWholeAreCutInside) {
    const std::string context(30000, 'n');
    const std::string text = "zip I/O error: Permission denied\nzip error: File not found or no read "
                             "permission (" + context + ")\n";
    const std::string result = result_of(text, 25000);
    const cut_result cut = split_cut(result, text);
    // The long line keeps its start, with the report's words, and its end.
    EXPECT_GT(cut.head.size(), 12000u);
    EXPECT_NE(cut.head.find("\nzip error: File not found"), std::string::npos);
    EXPECT_EQ(cut.tail, std::string(cut.tail.size() - 2, 'n') + ")\n");
    EXPECT_EQ(cut.tail.size(), 12500u);

    // One long line among short ones: the end starts inside it rather than
    // leave most of the end's room empty.
    const std::string mixed = lines(1, 3000) + std::string(20000, 'm') + "\n" + lines(3001, 3005);
    const cut_result inside = split_cut(result_of(mixed, 25000), mixed);
    EXPECT_TRUE(inside.tail.ends_with(lines(3001, 3005)));
    EXPECT_TRUE(inside.tail.starts_with("mmmm"));
}

} // namespace
