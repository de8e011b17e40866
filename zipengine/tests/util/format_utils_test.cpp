/*
 * Table-driven checks of the formatting and data helpers. format_size_4 writes at most four
 * characters: values below 1000 exactly, and larger values scaled by 1024 with one truncated
 * decimal below 10, for example 1023 gives 0.9K and 2000000 / 1048576 = 1.907 gives 1.9M. Past T
 * the unit is "?", and UINT64_MAX / 2^60, just under 16, becomes "15?". The tests also cover
 * offsets as signed and unsigned text, bytewise name comparison, binary search over sorted entry
 * pointers, text detection and a seekability probe.
 */
#include "util/format_utils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "names/name_compare.h"
#include "platform/data_checks.h"

namespace {

TEST(FormatSize4, Table) {
    struct Case {
        uint64_t value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {999, "999"},
        {1000, "0.9K"},
        {1023, "0.9K"},
        {1024, "1.0K"},
        {10239, "9.9K"},
        {10240, "10K"},
        {1048575, "0.9M"},
        {1048576, "1.0M"},
        {2000000, "1.9M"},
        {10485759, "9.9M"},
        {10485760, "10M"},
        {1ull << 30, "1.0G"},
        {1ull << 40, "1.0T"},
        {999ull << 40, "999T"},
        {1000ull << 40, "0.9?"},
        {1ull << 50, "1.0?"},
        {UINT64_MAX, "15?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // The buffer is prefilled with 'x' and has four spare bytes, so a missing terminator or an
        // overrun shows up as wrong text.
        char out[size_4_buffer_size + 4];
        std::memset(out, 'x', sizeof out);
        std::size_t length = format_size_4(c.value, out);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(length, std::strlen(c.text));
        EXPECT_LT(length, size_4_buffer_size);
        EXPECT_EQ(size_4_text(c.value), c.text);
    }
}

TEST(FormatSize4, PrintSizeWritesTheSameText) {
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    print_size(stream, 2000000);
    std::fputc('|', stream);
    print_size(stream, 0);
    std::fclose(stream);
    EXPECT_STREQ(text, "1.9M|0");
    std::free(text);
}

TEST(FormatOffset, SignedAndUnsigned) {
    EXPECT_EQ(format_offset(0), "0");
    EXPECT_EQ(format_offset(-1), "-1");
    EXPECT_EQ(format_offset(INT64_MIN), "-9223372036854775808");
    // With "u", -1 is read as unsigned, giving 2^64 - 1.
    EXPECT_EQ(format_offset(-1, "u"), "18446744073709551615");
    EXPECT_EQ(format_offset(1234567890123, "d"), "1234567890123");
    EXPECT_EQ(format_offset_unsigned(UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(format_offset_unsigned(42), "42");
    // Results are owned: several may appear in one message.
    std::string a = format_offset(1), b = format_offset(2), c = format_offset(3),
                d = format_offset(4), e = format_offset(5);
    EXPECT_EQ(a + b + c + d + e, "12345");
}

TEST(CompareNames, ByteWiseUnsigned) {
    EXPECT_EQ(compare_names("abc", "abc"), 0);
    EXPECT_EQ(compare_names("", ""), 0);
    EXPECT_EQ(compare_names("abd", "abc"), 1);
    // The result is the difference at the first differing byte; here the end of "ab" (0) meets
    // 'c', giving -'c'.
    EXPECT_EQ(compare_names("ab", "abc"), -'c');
    EXPECT_EQ(compare_names("B", "a"), 'B' - 'a');  // case matters
    // Bytes are compared unsigned, so 0xE9 sorts after 'z' and the result is positive.
    EXPECT_EQ(compare_names("\xe9", "z"), 0xE9 - 'z');
}

TEST(BinarySearchEntries, FindsEveryEntryAndNothingElse) {
    struct entry {
        const char *name;
    };
    // Sizes 0 through 9 cover the empty array and both odd and even lengths. Each name must be
    // found at its own slot, and keys before, between and after the names must give nullptr.
    for (std::size_t count = 0; count <= 9; ++count) {
        std::vector<entry> storage;
        static const char *names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
        for (std::size_t i = 0; i < count; ++i) storage.push_back({names[i]});
        std::vector<entry *> slots;
        for (auto &e : storage) slots.push_back(&e);
        auto compare = [](const char *key, const entry *e) { return compare_names(key, e->name); };
        for (std::size_t i = 0; i < count; ++i) {
            entry **found = binary_search_entries(names[i], slots.data(), slots.size(), compare);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found, &slots[i]);
        }
        for (const char *missing : {"", "0", "aa", "z"})
            EXPECT_EQ(binary_search_entries(missing, slots.data(), slots.size(), compare), nullptr);
    }
}

TEST(BufferIsText, Table) {
    struct Case {
        std::vector<unsigned char> data;
        int text;
    } cases[] = {
        {{}, 0},
        {{'a', 'b', 'c', '\n'}, 1},
        {{'a', 0, 'b'}, 0},
        {{'\r', '\n', '\r', '\n'}, 0},
        {{'\t', 'x', 7, 8, 11, 12, 13, 26, 27}, 1},
        {{'x', 6}, 0},
        {{'x', 14}, 0},
        {{'x', 25}, 0},
        {{'x', 28}, 0},
        {{'x', 31}, 0},
        {{0x80, 0xFF}, 1},
        {{0x7F}, 1},
        {{' '}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        EXPECT_EQ(buffer_is_text(c.data.data(), c.data.size()), c.text);
    }
}

TEST(FileIsSeekable, FilesPipesAndNoStream) {
    EXPECT_EQ(file_is_seekable(nullptr), 1);

    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // An open tmpfile at position 0 reports 0. After writing, it reports 1 and its position stays
    // at 3. A null stream gives 1 and a pipe end gives 0.
    EXPECT_EQ(file_is_seekable(file), 0);  // at position 0
    std::fputs("abc", file);
    EXPECT_EQ(file_is_seekable(file), 1);
    EXPECT_EQ(ftello(file), 3);  // left where it was
    std::fclose(file);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE *pipe_end = fdopen(fds[1], "w");
    ASSERT_NE(pipe_end, nullptr);
    EXPECT_EQ(file_is_seekable(pipe_end), 0);
    std::fclose(pipe_end);
    close(fds[0]);
}

}  // namespace
