/*
 * Tests entry_deflater, which pulls an entry's bytes through a deflate_source callback and pushes
 * either a raw deflate stream or the unchanged bytes through a deflate_sink. It reports that
 * choice, the byte counts and a text flag in a deflate_outcome. Every result is checked by
 * inflating it with zlib or comparing it byte for byte, across compression levels, whole-file and
 * piece sizes, worker counts and read sizes. One deflater is reused for several entries in a row
 * and closed with end(). A sink that refuses a write must end the run through a run_exit, and the
 * read-ahead tests announce files with deflate_ahead and collect them with deliver_ahead in their
 * turn.
 */
#include "compress/entry_deflate.h"

#include "compress/input_block.h"
#include "frame/run_exit.h"
#include "support/message_capture.h"

#include "support/scratch_dir.h"
#include "tests/compress/test_data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace {

// Raw inflate by zlib: what every reader of the entry does.
std::string inflate_raw(const std::string &data) {
    // Negative window bits make zlib expect a bare deflate stream with no zlib or gzip header or
    // trailer, as a zip entry holds.
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -MAX_WBITS), Z_OK);
    std::string out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    unsigned char block[65536];
    // Each pass inflates into a fresh 64 KB block and appends the sizeof block - avail_out bytes
    // it produced. The loop stops at Z_STREAM_END, or at an error such as Z_BUF_ERROR when the
    // input ends before the stream does, which the check below reports.
    while (result == Z_OK) {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<char *>(block), sizeof block - stream.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the deflate stream";
    inflateEnd(&stream);
    return out;
}

// A whole-file buffer small enough for quick tests of the files beyond it.
constexpr size_t test_whole_limit = 1 << 20;

// What one deflate_entry call produced: the bytes the sink received and the outcome the deflater
// reported, so the reported bytes_out can be compared with what actually arrived.
struct deflated {
    std::string bytes;
    deflate_outcome outcome;
};

// Deflates data handed out in reads of at most read_size bytes.
deflated run_deflater(entry_deflater &deflater, const std::string &data, int64_t expected_size, bool may_store,
                      size_t read_size = 1 << 20) {
    size_t offset = 0;
    deflated result;
    // Hands out no more than the size asked for, read_size and the bytes left, so a small
    // read_size such as 777 gives reads that fall across the deflater's block boundaries. Once
    // data is used up it returns 0.
    deflate_source source = [&](unsigned char *buffer, size_t size) {
        size_t n = std::min({size, read_size, data.size() - offset});
        memcpy(buffer, data.data() + offset, n);
        offset += n;
        return n;
    };
    // Accepts every write, appending it to result.bytes.
    deflate_sink sink = [&](unsigned char *bytes, size_t length) {
        result.bytes.append(reinterpret_cast<char *>(bytes), length);
        return true;
    };
    // The brace list passes the expected size and may_store in that order; the progress callback
    // is ignored.
    result.outcome = deflater.deflate_entry({expected_size, may_store}, source, sink, [](uint64_t) {});
    return result;
}

class entry_deflate_test : public message_capture_test {};

// One input and the path it should take: expected_size is what the deflater is told beforehand,
// which need not match data.size(), and stored is the expected outcome.
struct deflate_case {
    const char *name;
    std::string data;
    int64_t expected_size;  // -1: unknown (a pipe)
    bool may_store;
    bool stored;
};

TEST_F(entry_deflate_test, every_entry_is_a_raw_deflate_stream_or_stored) {
    const std::vector<deflate_case> cases = {
        {"10 bytes that do not shrink, storable", "0123456789", 10, true, true},
        {"10 bytes that do not shrink, descriptor", "0123456789", 10, false, false},
        {"10 bytes from a pipe", "0123456789", -1, true, true},
        // The first finishing call fills the whole 16 KB output block.
        {"16380 random bytes from a pipe", random_bytes(16380, 1), -1, false, false},
        {"16383 random bytes from a pipe", random_bytes(16383, 2), -1, false, false},
        {"16380 random bytes, storable", random_bytes(16380, 3), 16380, true, true},
        // Only a file under 16 KB is stored when it does not shrink.
        {"16384 random bytes", random_bytes(16384, 6), 16384, true, false},
        {"100 KB random", random_bytes(100000, 7), 100000, true, false},
        {"1 MB random, not storable", random_bytes(1 << 20, 4), 1 << 20, false, false},
        {"300 KB text", text_bytes(300000), 300000, true, false},
        {"300 KB text from a pipe", text_bytes(300000), -1, true, false},
        {"larger than the whole-file buffer", text_bytes(test_whole_limit + 100000), test_whole_limit + 100000,
         true, false},
        // The file grew after it was examined: the rest follows in chunks.
        {"grown past its size", text_bytes(400000), 1000, true, false},
        {"random, larger than the whole-file buffer", random_bytes(test_whole_limit * 2 + 5, 5),
         test_whole_limit * 2 + 5, true, false},
    };
    for (const deflate_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs at levels 1, 6 and 9 on a fresh deflater whose whole-file buffer is
        // test_whole_limit, so the cases above that size go through the chunked path.
        for (int level : {1, 6, 9}) {
            entry_deflater deflater(level, test_whole_limit);
            deflated result = run_deflater(deflater, c.data, c.expected_size, c.may_store);
            EXPECT_EQ(result.outcome.stored, c.stored);
            // bytes_in counts what the source actually gave, so the grown file reports 400000
            // although it was announced as 1000.
            EXPECT_EQ(result.outcome.bytes_in, c.data.size());
            EXPECT_EQ(result.outcome.bytes_out, result.bytes.size());
            // A stored entry must be the input unchanged; any other must inflate back to it with
            // no bytes left over.
            if (c.stored)
                EXPECT_TRUE(result.bytes == c.data);
            else
                EXPECT_TRUE(inflate_raw(result.bytes) == c.data);
            // end() must return Z_OK after every entry at every level.
            EXPECT_EQ(deflater.end(), Z_OK);
        }
    }
}

// Chunks joined into one stream, whatever bit each chunk's stream ends on.
TEST_F(entry_deflate_test, chunks_of_every_size_make_one_stream) {
    std::string text = text_bytes(200000);
    // Puts 50000 random bytes between two copies of the first 50000 text bytes, so the deflater
    // meets data that does not shrink in the middle of a stream.
    std::string mixed = text.substr(0, 50000) + random_bytes(50000, 11) + text.substr(0, 50000);
    // Limits of 1000 and 1001 bytes with 777-byte reads make chunk ends fall at uneven offsets.
    // Level 0 is included and must still yield a deflate stream rather than a stored entry.
    for (size_t limit : {1000, 1001, 4096, 65536}) {
        for (int level : {0, 1, 6, 9}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + " level " + std::to_string(level));
            entry_deflater deflater(level, limit);
            // The same deflater handles both inputs in turn, so state left by the first entry must
            // not spoil the second.
            for (const std::string *data : {&text, &mixed}) {
                deflated result = run_deflater(deflater, *data, static_cast<int64_t>(data->size()), true, 777);
                EXPECT_FALSE(result.outcome.stored);
                EXPECT_EQ(result.outcome.bytes_out, result.bytes.size());
                EXPECT_TRUE(inflate_raw(result.bytes) == *data);
            }
        }
    }
}

// One deflater serves every entry of a run, whichever path each takes.
TEST_F(entry_deflate_test, entries_in_turn_share_one_deflater) {
    entry_deflater deflater(6, test_whole_limit);
    std::string text = text_bytes(100000);
    // Each round alternates the piped path (size unknown, not storable, 5000-byte reads) with the
    // whole-file path on one deflater.
    for (int round = 0; round < 3; ++round) {
        deflated piped = run_deflater(deflater, text, -1, false, 5000);
        EXPECT_TRUE(inflate_raw(piped.bytes) == text);
        EXPECT_TRUE(piped.outcome.text);
        deflated whole = run_deflater(deflater, text, static_cast<int64_t>(text.size()), true);
        EXPECT_TRUE(inflate_raw(whole.bytes) == text);
        EXPECT_TRUE(whole.outcome.text);
        // Text must shrink to under half its size on the whole-file path, showing it was really
        // compressed.
        EXPECT_LT(whole.bytes.size(), text.size() / 2);
    }
    std::string binary = random_bytes(50000, 9);
    // Random bytes must be judged not text on both paths, right after entries judged text, so the
    // flag must not carry over from one entry to the next.
    EXPECT_FALSE(run_deflater(deflater, binary, 50000, false).outcome.text);
    EXPECT_FALSE(run_deflater(deflater, binary, -1, false).outcome.text);
}

TEST_F(entry_deflate_test, a_short_write_ends_the_run_with_code_10) {
    entry_deflater *deflater = new entry_deflater(6);
    // The run takes ownership through reset, so the deflater is not deleted here; the raw pointer
    // is kept only to make the call.
    run.compression.deflater.reset(deflater);
    std::string data = text_bytes(100000);
    // Erases what it hands out, so data always holds just the bytes not yet read.
    deflate_source source = [&](unsigned char *buffer, size_t size) {
        size_t n = std::min(size, data.size());
        memcpy(buffer, data.data(), n);
        data.erase(0, n);
        return n;
    };
    deflate_sink refuse = [](unsigned char *, size_t) { return false; };
    try {
        // A failed write must not return: it must throw run_exit with code_temp, and a message
        // must name the zipfile write.
        deflater->deflate_entry({100000, false}, source, refuse, [](uint64_t) {});
        FAIL() << "no failure";
    } catch (const run_exit &exit) {
        EXPECT_EQ(exit.code, code_temp);
    }
    EXPECT_NE(message_text().find("error writing to zipfile"), std::string::npos);
}

// Pieces of a file deflated on the workers and joined: around the piece and
// whole-file sizes, with data that deflates, data that does not (stored
// under 16 KB) and data that changes kind.
TEST_F(entry_deflate_test, pieces_on_the_workers_make_one_stream) {
    // piece is the size of the parts given to the workers and whole the whole-file limit. The
    // sizes below sit one under, at and one over each of these.
    constexpr size_t piece = 4096, whole = 4 * piece;
    // Random bytes fill the first half and text the rest, so the data starts out not shrinking and
    // changes kind midway; it is judged not text but still shrinks overall.
    auto mixed = [](size_t size) {
        std::string bytes = random_bytes(size / 2, 21) + text_bytes(size);
        bytes.resize(size);
        return bytes;
    };
    struct kind {
        const char *name;
        std::function<std::string(size_t)> make;
        bool text;
        bool shrinks;
    };
    const std::vector<kind> kinds = {
        {"text", [](size_t size) { return text_bytes(size); }, true, true},
        {"random", [](size_t size) { return random_bytes(size, 22); }, false, false},
        {"mixed", mixed, false, true},
    };
    // For each worker count (none, one, three), one deflater is reused for every kind, size and
    // read size.
    for (unsigned threads : {0u, 1u, 3u}) {
        entry_deflater deflater(6, whole, piece, threads);
        for (const kind &k : kinds) {
            for (size_t size : {piece - 1, piece, piece + 1, 2 * piece, whole - 1, whole, whole + 1, whole + piece,
                                whole + piece + 1, 5 * whole + 7}) {
                for (size_t read_size : {size_t{777}, size_t{1} << 20}) {
                    SCOPED_TRACE(std::string(k.name) + " size " + std::to_string(size) + " threads " +
                                 std::to_string(threads) + " reads " + std::to_string(read_size));
                    std::string data = k.make(size);
                    deflated result = run_deflater(deflater, data, static_cast<int64_t>(size), true, read_size);
                    // Only a file under 16 KB can be stored.
                    EXPECT_EQ(result.outcome.stored, !k.shrinks && size < stored_fallback_limit);
                    EXPECT_EQ(result.outcome.text, k.text);
                    EXPECT_EQ(result.outcome.bytes_in, size);
                    EXPECT_EQ(result.outcome.bytes_out, result.bytes.size());
                    EXPECT_TRUE((result.outcome.stored ? result.bytes : inflate_raw(result.bytes)) == data);
                }
            }
        }
        EXPECT_EQ(deflater.end(), Z_OK);
    }
}

// A failed write while pieces are in flight ends the run; the workers
// finish or skip what they hold without touching freed buffers.
TEST_F(entry_deflate_test, a_short_write_with_pieces_in_flight_ends_the_run) {
    // The sink accepts refused_at writes and refuses the next. The failure comes at the very first
    // write or after some output, while three workers hold pieces of the 1 MB text, far past the
    // 64 KB whole-file limit.
    for (size_t refused_at : {0, 1, 5}) {
        SCOPED_TRACE(refused_at);
        auto *deflater = new entry_deflater(6, 1 << 16, 1 << 12, 3);
        run.compression.deflater.reset(deflater);
        std::string data = text_bytes(1 << 20);
        size_t offset = 0, writes = 0;
        deflate_source source = [&](unsigned char *buffer, size_t size) {
            size_t n = std::min(size, data.size() - offset);
            memcpy(buffer, data.data() + offset, n);
            offset += n;
            return n;
        };
        deflate_sink sink = [&](unsigned char *, size_t) { return writes++ < refused_at; };
        try {
            deflater->deflate_entry({1 << 20, true}, source, sink, [](uint64_t) {});
            FAIL() << "no failure";
        } catch (const run_exit &exit) {
            EXPECT_EQ(exit.code, code_temp);
        }
        // After the exit the run no longer holds the deflater, so each pass builds a new one and
        // the old pointer is never used again.
        EXPECT_FALSE(run.compression.deflater) << "the run's release took the deflater";
    }
}

class deflate_ahead_test : public entry_deflate_test {
protected:
    // What the deflater delivers for the file now at path, as the entry's
    // turn opens it.
    std::optional<deflated> deliver(entry_deflater &deflater, const std::string &path, bool may_store = true) {
        int fd = open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        deflated result;
        // deliver_ahead fills crc for the entry, and it is checked below against zlib's CRC-32 of
        // the file now on disk.
        uint32_t crc = 0;
        std::optional<deflate_outcome> outcome = deflater.deliver_ahead(
            path, fd, {-1, may_store},
            [&](unsigned char *bytes, size_t length) {
                result.bytes.append(reinterpret_cast<char *>(bytes), length);
                return true;
            },
            [](uint64_t) {}, crc);
        close(fd);
        // nullopt means nothing was ready for this path and the entry would be read in its turn;
        // the descriptor is already closed either way.
        if (!outcome)
            return std::nullopt;
        result.outcome = *outcome;
        std::string data = scratch_dir::read(path);
        EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
        EXPECT_TRUE((outcome->stored ? result.bytes : inflate_raw(result.bytes)) == data);
        return result;
    }

    scratch_dir dir;
};

TEST_F(deflate_ahead_test, an_unchanged_file_is_delivered_as_its_turn_would_write_it) {
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        // A 64 KB whole-file limit and 16 KB pieces. The file last is exactly one piece long, and
        // the next test shows one byte more is refused.
        entry_deflater deflater(6, 1 << 16, 1 << 14, threads);
        std::string text = dir.write("text", text_bytes(10000));
        std::string noise = dir.write("noise", random_bytes(5000, 31));
        std::string last = dir.write("last", text_bytes(1 << 14));
        for (const std::string &path : {text, noise, last}) {
            ASSERT_TRUE(deflater.ahead_has_room());
            deflater.deflate_ahead(path, true);
        }
        std::optional<deflated> got = deliver(deflater, text);
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->outcome.text);
        EXPECT_FALSE(got->outcome.stored);
        // 5000 random bytes do not shrink and may be stored, so they come back stored and not
        // judged text.
        got = deliver(deflater, noise, true);
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->outcome.stored);
        EXPECT_FALSE(got->outcome.text);
        // last is passed may_store false and must come back as a deflate stream.
        got = deliver(deflater, last, false);
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->outcome.stored);
        EXPECT_FALSE(deliver(deflater, text)) << "delivered once only";
    }
}

// Whatever cannot be read ahead, or changed since, is read in its turn.
TEST_F(deflate_ahead_test, what_is_not_the_file_read_ahead_is_left_to_its_turn) {
    // No workers: the reading ahead happens when the file is announced.
    entry_deflater deflater(6, 1 << 16, 1 << 14, 0);
    std::string grown = dir.write("grown", text_bytes(3000));
    std::string large = dir.write("large", text_bytes((1 << 14) + 1));
    std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string target = dir.write("target", text_bytes(100));
    std::string link = dir.path("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string skipped = dir.write("skipped", text_bytes(100));
    std::string taken = dir.write("taken", text_bytes(200));
    std::string unannounced = dir.write("unannounced", text_bytes(100));

    // grown is rewritten one byte longer after being announced. With no workers it was already
    // read at announcement, so delivery must notice the change and give nothing.
    deflater.deflate_ahead(grown, true);
    dir.write("grown", text_bytes(3001));
    EXPECT_FALSE(deliver(deflater, grown));
    // large is one byte over the piece size.
    deflater.deflate_ahead(large, true);
    EXPECT_FALSE(deliver(deflater, large)) << "larger than a piece";
    // Opening a FIFO for reading with no writer would wait, so the call must return without that,
    // and the FIFO is never delivered.
    deflater.deflate_ahead(fifo, true);  // must not block
    // Announced with false, the link is stored as a link and nothing is delivered; announced again
    // with true at the end, it is followed and the target's bytes are delivered.
    deflater.deflate_ahead(link, false);
    EXPECT_FALSE(deliver(deflater, link)) << "a link stored as a link";
    deflater.deflate_ahead(skipped, true);
    deflater.deflate_ahead(taken, true);
    // After skipped and taken are announced there is no room for another announcement.
    EXPECT_FALSE(deflater.ahead_has_room());
    EXPECT_FALSE(deliver(deflater, unannounced));
    EXPECT_TRUE(deliver(deflater, taken)) << "an unannounced file drops nothing";
    EXPECT_FALSE(deliver(deflater, skipped)) << "dropped when a later file was taken";
    deflater.deflate_ahead(link, true);
    EXPECT_TRUE(deliver(deflater, link)) << "followed";
}

} // namespace
