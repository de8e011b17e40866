// The text bit: whether deflate reports an entry's data as text, judged as
// zlib judges them (its data_type) on every way the engine deflates a file.
#include "compress/deflate_text.h"
#include "compress/entry_deflate.h"

#include "support/message_capture.h"
#include "support/scratch_dir.h"
#include "tests/compress/test_data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// What zlib itself reports once it has deflated the data.
bool zlib_reports_text(const std::string &data, int level) {
    // Raw deflate (negative window bits, no zlib header) at the given level. The output is sized
    // by deflateBound, so one Z_FINISH call must end the stream, and the test expects Z_STREAM_END
    // from it.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // data_type is read once the stream has finished; the cases below show that zlib's judgement
    // rests on what its first block holds.
    const bool text = stream.data_type == Z_TEXT;
    deflateEnd(&stream);
    return text;
}

// Printable bytes that deflate hardly shrinks: zlib's first block ends
// soon after its first 16383 bytes.
std::string random_printable(size_t length, unsigned seed) {
    // A fixed seed gives the same bytes on every run; 32 + n % 95 stays within the printable range
    // 32..126.
    std::mt19937 generator(seed);
    std::string bytes(length, ' ');
    for (char &c : bytes)
        c = static_cast<char>(32 + generator() % 95);
    return bytes;
}

std::string repeated_line(size_t length) {
    std::string text;
    // The 20-byte line is repeated past length and then cut, so the result is exactly length bytes
    // and may end mid-line.
    while (text.size() < length)
        text += "the same line again\n";
    text.resize(length);
    return text;
}

// Takes its own copy and changes one byte; at must be less than the data's size.
std::string with_byte_at(std::string data, size_t at, char byte) {
    data[at] = byte;
    return data;
}

struct text_case {
    const char *name;
    std::string data;
    bool text;
};

std::vector<text_case> text_cases() {
    // ESC (0x1b) bytes alone are not judged text, yet ESC followed by text is, so ESC counts
    // neither for text nor against it.
    const std::string gray(30000, '\x1b');
    return {
        {"text", text_bytes(300000), true},
        {"a NUL first", with_byte_at(text_bytes(300000), 0, '\0'), false},
        {"a NUL in the first 16383 bytes", with_byte_at(random_printable(300000, 1), 16382, '\0'), false},
        // Past them, the first block's reach decides: text that deflates
        // well puts the NUL in the first block, text that hardly shrinks
        // does not.
        {"a NUL at 20000 in text that deflates well", with_byte_at(text_bytes(300000), 20000, '\0'), false},
        {"a NUL at 20000 in text that hardly shrinks", with_byte_at(random_printable(300000, 2), 20000, '\0'), true},
        {"a NUL beyond any first block", with_byte_at(text_bytes(5000000), 4500000, '\0'), true},
        // One line over and over: the first block reaches megabytes.
        {"a NUL at 1.5 MB in one line repeated", with_byte_at(repeated_line(2000000), 1500000, '\0'), false},
        {"only ESC bytes", gray, false},
        {"ESC bytes, then text", gray + text_bytes(100000), true},
        {"ESC bytes, then a NUL", gray + std::string(1, '\0') + text_bytes(1000), false},
        {"a small text", "abc", true},
        {"random bytes", random_bytes(100000, 3), false},
    };
}

class deflate_text_test : public message_capture_test {
protected:
    scratch_dir dir;
};

TEST_F(deflate_text_test, deflate_judges_text_as_zlib_reports) {
    for (const text_case &c : text_cases()) {
        SCOPED_TRACE(c.name);
        // First makes sure that each case, at level 6, really shows what its expected value says.
        EXPECT_EQ(zlib_reports_text(c.data, 6), c.text) << "the case does not show what it means to";
        // Levels 1, 6 and 9 are compared with zlib at the same level, since where the first block
        // ends can differ by level.
        for (int level : {1, 6, 9}) {
            SCOPED_TRACE(level);
            EXPECT_EQ(deflate_judges_text(reinterpret_cast<const unsigned char *>(c.data.data()), c.data.size(),
                                          level),
                      zlib_reports_text(c.data, level));
        }
    }
}

// Whole, in pieces on the workers, in chunks past the whole-file buffer,
// streamed through zlib (unknown size) and read ahead: the same judgement.
TEST_F(deflate_text_test, every_way_of_deflating_reports_the_same) {
    // Each case is deflated in every way and must agree with zlib at level 6, the level the
    // deflater is built with.
    for (const text_case &c : text_cases()) {
        SCOPED_TRACE(c.name);
        const bool expected = zlib_reports_text(c.data, 6);
        struct way {
            const char *name;
            size_t whole, piece;
            int64_t size;
        } ways[] = {
            {"whole", whole_file_limit, deflate_piece_size, static_cast<int64_t>(c.data.size())},
            {"pieces", whole_file_limit, 65536, static_cast<int64_t>(c.data.size())},
            {"chunks", 65536, 16384, static_cast<int64_t>(c.data.size())},
            {"streamed", whole_file_limit, deflate_piece_size, -1},
        };
        for (const way &w : ways) {
            SCOPED_TRACE(w.name);
            // Level 6 with this way's whole-file limit and piece size.
            entry_deflater deflater(6, w.whole, w.piece, 2);
            size_t offset = 0;
            // The reader copies out the next bytes and returns 0 once the data runs out; the
            // writer accepts every block, and the progress callback ignores its count.
            const deflate_outcome outcome = deflater.deflate_entry(
                {w.size, false},
                [&](unsigned char *buffer, size_t size) {
                    const size_t n = std::min(size, c.data.size() - offset);
                    memcpy(buffer, c.data.data() + offset, n);
                    offset += n;
                    return n;
                },
                [](unsigned char *, size_t) { return true; }, [](uint64_t) {});
            EXPECT_EQ(outcome.text, expected);
            EXPECT_EQ(deflater.end(), Z_OK);
        }
        // Reading ahead is tried only for data that fits in one deflate piece.
        if (c.data.size() > deflate_piece_size)
            continue;
        entry_deflater deflater(6, whole_file_limit, deflate_piece_size, 2);
        const std::string path = dir.write("ahead", c.data);
        ASSERT_TRUE(deflater.ahead_has_room());
        // The file is announced first and collected later through an open descriptor, with an
        // unknown size and a CRC to fill in.
        deflater.deflate_ahead(path, true);
        const int fd = open(path.c_str(), O_RDONLY);
        uint32_t crc = 0;
        const std::optional<deflate_outcome> ahead = deflater.deliver_ahead(
            path, fd, {-1, false}, [](unsigned char *, size_t) { return true; }, [](uint64_t) {}, crc);
        close(fd);
        ASSERT_TRUE(ahead);
        EXPECT_EQ(ahead->text, expected) << "read ahead";
    }
}

// Tab and ESC with ordinary text pass, while a control byte such as 0x01 or BEL does not; empty
// input is not text.
TEST(bytes_look_like_text, zlib_rule) {
    EXPECT_TRUE(bytes_look_like_text(reinterpret_cast<const unsigned char *>("abc\n"), 4));
    EXPECT_TRUE(bytes_look_like_text(reinterpret_cast<const unsigned char *>("\t\x1b"), 2));
    EXPECT_FALSE(bytes_look_like_text(reinterpret_cast<const unsigned char *>("abc\x01"), 4));
    EXPECT_FALSE(bytes_look_like_text(reinterpret_cast<const unsigned char *>("\x1b\x07"), 2));
    EXPECT_FALSE(bytes_look_like_text(nullptr, 0));
}

} // namespace
