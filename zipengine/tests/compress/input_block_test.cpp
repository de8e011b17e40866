#include "compress/input_block.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <algorithm>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct translation_case {
    line_ends mode;
    std::string file;
    std::string entry;  // what the entry holds
};

std::string show(const std::string &bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f)
            text += static_cast<char>(c);
        else
            text += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
    return text;
}

// Reads the whole file in blocks of one size, as the entry's data.
std::string read_all(int fd, line_ends mode, size_t block, input_file_reader &reader) {
    reader.start(fd);
    std::vector<unsigned char> buffer(block);
    std::string out;
    for (;;) {
        size_t got = reader.read_block(mode, buffer.data(), block);
        EXPECT_NE(got, input_read_failed);
        if (got == 0 || got == input_read_failed)
            return out;
        EXPECT_LE(got, block);
        out.append(reinterpret_cast<char *>(buffer.data()), got);
    }
}

// The file is judged text or binary on its first block: the cases are
// judged the same on any first block.
TEST(input_block, line_end_translation_in_every_block_size) {
    const std::vector<translation_case> cases = {
        {line_ends::keep, "a\nb\r\n\x1a", "a\nb\r\n\x1a"},
        {line_ends::lf_to_crlf, "a\nb\n", "a\r\nb\r\n"},
        {line_ends::lf_to_crlf, "a\r\nb", "a\r\r\nb"},
        {line_ends::lf_to_crlf, "x\n\n\n", "x\r\n\r\n\r\n"},
        {line_ends::lf_to_crlf, std::string("\0a\nb", 4), std::string("\0a\nb", 4)},  // binary: as it is
        {line_ends::crlf_to_lf, "a\r\nb\r\n", "a\nb\n"},
        {line_ends::crlf_to_lf, "a\nb\n\x1a", "a\nb\n"},        // Ctrl-Z at the end goes
        {line_ends::crlf_to_lf, "ab\x1a" "cd\x1a", "ab\x1a" "cd"},  // ... elsewhere it stays
        {line_ends::crlf_to_lf, "ab\rcd", "ab\rcd"},              // a lone CR stays
        {line_ends::crlf_to_lf, "ab\r", "ab\r"},                  // ... also at the end
        {line_ends::crlf_to_lf, "x\r\r\n", "x\r\n"},
        {line_ends::crlf_to_lf, "x\r\n\r\n", "x\n\n"},
        {line_ends::crlf_to_lf, "\r\n\r\n", "\r\n\r\n"},  // line ends alone: binary
        {line_ends::crlf_to_lf, std::string("\0\r\n", 3), std::string("\0\r\n", 3)},  // binary
    };
    scratch_dir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const translation_case &c = cases[i];
        std::string path = dir.write("f" + std::to_string(i), c.file);
        for (size_t block : {1, 2, 3, 4, 7, 16384}) {
            int fd = open(path.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            input_file_reader reader;
            std::string entry = read_all(fd, c.mode, block, reader);
            close(fd);
            SCOPED_TRACE("case " + std::to_string(i) + " file " + show(c.file) + " block " + std::to_string(block));
            EXPECT_EQ(show(entry), show(c.entry));
            EXPECT_EQ(reader.entry_bytes_read, c.entry.size());
            uLong crc = crc32(0, reinterpret_cast<const Bytef *>(c.entry.data()), static_cast<uInt>(c.entry.size()));
            EXPECT_EQ(reader.entry_crc, crc);
        }
    }
}

// A CR that ends one 16 KB read belongs to the LF that begins the next.
TEST(input_block, crlf_split_at_the_block_boundary_of_a_large_file) {
    std::string file(16383, 'a');
    file += "\r\nb\r";  // CR at offset 16383, the last byte of the first read
    file += std::string(20000, 'c') + "\r\n";
    std::string expected(16383, 'a');
    expected += "\nb\r" + std::string(20000, 'c') + "\n";
    scratch_dir dir;
    std::string path = dir.write("big", file);
    int fd = open(path.c_str(), O_RDONLY);
    input_file_reader reader;
    std::string entry = read_all(fd, line_ends::crlf_to_lf, 16384, reader);
    close(fd);
    EXPECT_EQ(entry, expected);
    EXPECT_EQ(reader.entry_crc, crc32(0, reinterpret_cast<const Bytef *>(expected.data()),
                                      static_cast<uInt>(expected.size())));
}

// -l judges a file on its first 8192 raw bytes, -ll on its first 16383,
// however large the reads that follow and however a pipe hands the bytes
// over: a NUL just past that block leaves the file text.
TEST(input_block, a_file_is_judged_on_its_first_block_whatever_the_reads) {
    struct judged_case {
        line_ends mode;
        size_t nul_at;
        bool translated;
    };
    const judged_case cases[] = {
        {line_ends::lf_to_crlf, lf_to_crlf_judged_block, true},
        {line_ends::lf_to_crlf, lf_to_crlf_judged_block - 1, false},
        {line_ends::crlf_to_lf, crlf_to_lf_judged_block, true},
        {line_ends::crlf_to_lf, crlf_to_lf_judged_block - 1, false},
    };
    scratch_dir dir;
    for (const judged_case &c : cases) {
        const bool to_crlf = c.mode == line_ends::lf_to_crlf;
        std::string file;
        while (file.size() < 100000)
            file += to_crlf ? "line\n" : "line\r\n";
        file[c.nul_at] = '\0';
        std::string translated;
        for (size_t i = 0; i < file.size(); ++i) {
            if (to_crlf && file[i] == '\n')
                translated += '\r';
            if (!to_crlf && file[i] == '\r' && file[i + 1] == '\n')
                continue;
            translated += file[i];
        }
        const std::string &expected = c.translated ? translated : file;
        const std::string path = dir.write("judged", file);
        for (size_t block : {size_t{3}, size_t{16384}, size_t{4} << 20}) {
            SCOPED_TRACE(std::to_string(c.nul_at) + " " + std::to_string(block));
            int fd = open(path.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            input_file_reader reader;
            EXPECT_TRUE(read_all(fd, c.mode, block, reader) == expected);
            close(fd);
        }
        // A pipe that gives the bytes a few at a time.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::thread writer([&] {
            for (size_t at = 0; at < file.size(); at += 1000) {
                const size_t piece = std::min<size_t>(1000, file.size() - at);
                EXPECT_EQ(write(ends[1], file.data() + at, piece), static_cast<ssize_t>(piece));
                std::this_thread::yield();
            }
            close(ends[1]);
        });
        input_file_reader reader;
        const std::string piped = read_all(ends[0], c.mode, 16384, reader);
        writer.join();
        close(ends[0]);
        EXPECT_TRUE(piped == expected) << "through a pipe, NUL at " << c.nul_at;
    }
}

TEST(input_block, a_failed_read_counts_nothing) {
    input_file_reader reader;
    reader.start(-1);
    unsigned char buffer[16];
    EXPECT_EQ(reader.read_block(line_ends::keep, buffer, sizeof buffer), input_read_failed);
    EXPECT_EQ(reader.entry_bytes_read, 0u);
    EXPECT_EQ(reader.entry_crc, 0u);
}

} // namespace
