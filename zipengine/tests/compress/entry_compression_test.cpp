// compress_entry into a real archive through the run's archive writer and
// record writers, checked by the independent checker, Python's zipfile,
// unzip -t and bsdtar.
#include "compress/entry_compression.h"

#include "archive/archive_writer.h"
#include "archive/record_output.h"
#include "frame/run_exit.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"
#include "tests/archive/test_archive.h"

#include "tests/compress/test_data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A small whole-file buffer, so that files beyond it stay small.
constexpr size_t test_whole_limit = 65536;
// Bits of the general-purpose flags: bit 0 encrypted, bits 1 and 2 the level (2 for maximum, 4 for
// fast), bit 3 sizes in a data descriptor.
constexpr uint16_t encrypted_bit = 1, level_max_bit = 2, level_fast_bit = 4, descriptor_bit = 8;

// Standard input fed from a pipe for one entry read from "-".
class stdin_pipe {
public:
    // The whole input is written before anyone reads, so it must fit in the pipe's buffer or the
    // write would block.
    explicit stdin_pipe(const std::string &data) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        // Keeps the real standard input so the destructor can put it back.
        saved_ = dup(0);
        EXPECT_EQ(write(ends[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
        // Closing the write end lets the reader see end of file once the data is consumed.
        close(ends[1]);
        // The pipe's read end becomes descriptor 0, and the now duplicated original is closed.
        dup2(ends[0], 0);
        close(ends[0]);
    }
    ~stdin_pipe() {
        // Puts the saved standard input back on descriptor 0 and releases the copy.
        dup2(saved_, 0);
        close(saved_);
    }

private:
    int saved_ = -1;
};

struct compressed {
    int result = 0;
    zip_entry entry;
    uint16_t local_flags_written = 0;  // as the local header in the file says
};

class EntryCompression : public message_capture_test {
protected:
    // Each test writes into a fresh temporary archive with a 64 KiB whole-file limit; finish later
    // renames it to out.zip.
    void SetUp() override {
        message_capture_test::SetUp();
        out_path = dir.path("out.zip");
        run.settings.out_path = out_path;
        run.settings.archive_name = out_path;
        run.compression.whole_limit = test_whole_limit;
        std::string temp;
        run.output.temp_archive_stream = create_temp_archive_file(temp);
        run.output.temp_archive_path.set_temporary(temp);
    }
    void TearDown() override {
        run = run_state{};
        message_capture_test::TearDown();
    }

    // Compresses one file under the given stored name. On success, it keeps the entry for the
    // directory and reads back the flags its local header ended up with.
    compressed add(const std::string &disk_name, const std::string &stored_name) {
        compressed c;
        c.entry.disk_name = disk_name;
        c.entry.stored_name = c.entry.external_name = c.entry.display_name = stored_name;
        c.result = compress_entry(c.entry);
        if (c.result == 0) {
            entries.push_back(c.entry);
            FILE *stream = run.output.temp_archive_stream.get();
            // The flush is needed because pread goes to the descriptor past stdio's buffer, which
            // may still hold the header.
            fflush(stream);
            unsigned char field[2] = {};
            // The flag field sits at offset 6 of the local header, after the 4-byte signature and
            // the 2-byte version needed.
            EXPECT_EQ(pread(fileno(stream), field, 2, static_cast<off_t>(c.entry.header_offset) + 6), 2);
            c.local_flags_written = static_cast<uint16_t>(field[0] | field[1] << 8);
        }
        return c;
    }

    // The central directory and end records after the entries; the
    // archive's problems as the checker and the peers see them.
    std::string finish(const std::string &password = "") {
        // The directory starts where the entries end.
        archive_writer &out = run.output;
        const uint64_t directory = out.output_offset();
        // In one unsplit file, the output offset must equal the bytes written so far.
        EXPECT_EQ(directory, out.split_bytes_written) << "the writer's offset went astray";
        for (zip_entry &entry : entries) {
            EXPECT_EQ(write_central_header(entry), 0);
        }
        EXPECT_EQ(write_end_records(entries.size(), out.output_offset() - directory, directory, ""), 0);
        EXPECT_EQ(fflush(out.temp_archive_stream.get()), 0);
        out.temp_archive_stream.reset();
        // The temporary archive takes the final name before the checkers see it.
        EXPECT_EQ(rename(out.temp_archive_path.c_str(), out_path.c_str()), 0);
        out.temp_archive_path.clear();
        return check_archives({out_path}, password);
    }

    // What Python's zipfile reads for every member, in one call.
    std::map<std::string, std::string> read_members(const std::string &password = "") {
        // For each member, Python prints the name's length, the data's length and the name on one
        // line, followed by the raw data. An empty password becomes None.
        std::string command =
            "python3 -c 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\np = sys.argv[2].encode() or None\n"
            "for i in z.infolist():\n    d = z.read(i, pwd=p)\n"
            "    sys.stdout.buffer.write(b\"%d %d %s\\n\" % (len(i.filename), len(d), i.filename.encode()) + d)' '" +
            out_path + "' '" + password + "'";
        std::string all;
        if (FILE *pipe = popen(command.c_str(), "r")) {
            char chunk[65536];
            size_t got;
            while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
                all.append(chunk, got);
            pclose(pipe);
        }
        std::map<std::string, std::string> members;
        size_t at = 0;
        while (at < all.size()) {
            size_t name_length = 0, data_length = 0;
            int used = 0;
            // %n records how far the two numbers and the following space reached; for "5 3
            // a.txt\nabc" the name begins 4 bytes in.
            if (sscanf(all.c_str() + at, "%zu %zu %n", &name_length, &data_length, &used) != 2)
                break;
            at += static_cast<size_t>(used);
            std::string name = all.substr(at, name_length);
            // The name is followed by the newline, which is skipped, and then the data begins.
            at += name_length + 1;
            members[name] = all.substr(at, data_length);
            at += data_length;
        }
        return members;
    }

    scratch_dir dir;
    std::string out_path;
    std::vector<zip_entry> entries;
};

// One file to compress, the settings it is compressed with, and the method, flags and start of the
// completion message expected.
struct method_case {
    const char *name;
    std::string data;
    int level;
    bool keep_suffixes;
    bool force_descriptors;
    uint16_t method;
    uint16_t flags;        // central flags after completion
    uint16_t local_flags;  // in the local header as finally written
    const char *completion;
};

TEST_F(EntryCompression, MethodsFlagsAndCompletionLines) {
    // Per these cases, ten bytes come out stored, yet with forced descriptors the same ten bytes
    // are deflated and the message shows a negative saving.
    const std::vector<method_case> cases = {
        {"empty", "", 6, true, false, 0, 0, 0, " (stored 0%)\n"},
        {"packed.zip", text_bytes(5000), 6, true, false, 0, 0, 0, " (stored 0%)\n"},
        {"level9.zip", text_bytes(5000), 9, false, false, 8, level_max_bit, level_max_bit, " (deflated "},
        {"ten", "0123456789", 6, true, false, 0, 0, 0, " (stored 0%)\n"},
        {"ten-fd", "0123456789", 6, true, true, 8, descriptor_bit, descriptor_bit, " (deflated -"},
        {"random16380", random_bytes(16380, 1), 6, true, false, 0, 0, 0, " (stored 0%)\n"},
        {"random100k", random_bytes(100000, 2), 6, true, false, 8, 0, 0, " (deflated "},
        {"text-fast", text_bytes(300000), 1, true, false, 8, level_fast_bit, level_fast_bit, " (deflated "},
        // Beyond the whole-file buffer: deflated in joined chunks.
        {"big-text", text_bytes(test_whole_limit * 5 + 12345), 6, true, false, 8, 0, 0, " (deflated "},
        {"big-text-fd", text_bytes(test_whole_limit + 1), 6, true, true, 8, descriptor_bit, descriptor_bit,
         " (deflated "},
    };
    for (const method_case &c : cases) {
        SCOPED_TRACE(c.name);
        run.settings.compression_level = c.level;
        // With the suffix list cleared, level9.zip is deflated; with the default list, packed.zip
        // keeps the stored method.
        if (!c.keep_suffixes)
            run.settings.store_suffixes.reset();
        else
            run.settings.store_suffixes = default_store_suffixes;
        run.settings.force_descriptors = c.force_descriptors;
        std::string path = dir.write(c.name, c.data);
        std::string before = message_text();
        compressed got = add(path, c.name);
        ASSERT_EQ(got.result, 0);
        EXPECT_EQ(got.entry.method, c.method);
        // Deflated entries need version 20, and stored ones need 10.
        EXPECT_EQ(got.entry.version_needed, c.method == 8 ? 20 : 10);
        EXPECT_EQ(got.entry.version_made_by, 799);
        EXPECT_EQ(got.entry.flags, c.flags);
        EXPECT_EQ(got.local_flags_written, c.local_flags);
        EXPECT_EQ(got.entry.uncompressed_size, c.data.size());
        EXPECT_EQ(got.entry.crc, crc32(0, reinterpret_cast<const Bytef *>(c.data.data()), static_cast<uInt>(c.data.size())));
        EXPECT_TRUE(got.entry.local_extra.empty()) << "dropped once written";
        // The completion message is whatever this add appended to the captured messages.
        std::string line = message_text().substr(before.size());
        EXPECT_EQ(line.substr(0, strlen(c.completion)), c.completion) << line;
    }
    EXPECT_EQ(finish(), "");
    std::map<std::string, std::string> members = read_members();
    // After the checkers, every member must read back as its original bytes.
    for (const method_case &c : cases)
        EXPECT_TRUE(members[c.name] == c.data) << c.name;
}

TEST_F(EntryCompression, StandardInputFromAPipe) {
    // 16380-16383 bytes that do not shrink, read in one short block: the
    // first finishing deflate call fills the output block.
    std::vector<std::string> inputs = {random_bytes(16380, 2), random_bytes(16383, 3), text_bytes(40000)};
    run.settings.force_descriptors = true;  // the archive goes to a pipe
    for (size_t i = 0; i < inputs.size(); ++i) {
        stdin_pipe feed(inputs[i]);
        // The disk name "-" makes compress_entry read from standard input, now fed by the pipe.
        compressed got = add("-", "stdin" + std::to_string(i));
        ASSERT_EQ(got.result, 0);
        EXPECT_EQ(got.entry.method, 8);
        // With forced descriptors, every standard-input entry is deflated and has the descriptor
        // bit both centrally and in its local header.
        EXPECT_EQ(got.entry.flags & descriptor_bit, descriptor_bit);
        EXPECT_EQ(got.local_flags_written & descriptor_bit, descriptor_bit);
    }
    EXPECT_EQ(finish(), "");
    std::map<std::string, std::string> members = read_members();
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_TRUE(members["stdin" + std::to_string(i)] == inputs[i]);
}

// Storing with the method set to store, reading from a pipe of unknown size, and writing to a pipe
// is refused: the run ends with code_parms and prints the message checked below.
TEST_F(EntryCompression, StoredStandardInputToAPipeIsRefused) {
    run.settings.force_descriptors = true;
    run.settings.compression_method = compression_choice::store;
    stdin_pipe feed("data of unknown size");
    zip_entry entry;
    entry.disk_name = "-";
    entry.stored_name = "-";
    try {
        compress_entry(entry);
        FAIL() << "no refusal";
    } catch (const run_exit &exit) {
        EXPECT_EQ(exit.code, code_parms);
    }
    EXPECT_NE(message_text().find("zip -0 not supported for I/O on pipes or devices"), std::string::npos);
}

TEST_F(EntryCompression, EncryptedEntriesKeepTheirDescriptor) {
    run.settings.encryption_password = "pass word";
    std::string text = text_bytes(50000);
    compressed deflated = add(dir.write("t", text), "t");
    compressed stored = add(dir.write("s", "0123456789"), "s");
    for (const compressed *got : {&deflated, &stored}) {
        ASSERT_EQ(got->result, 0);
        // With a password, both the deflated and the stored entry carry the encrypted and
        // descriptor bits in both headers.
        EXPECT_EQ(got->entry.flags & (encrypted_bit | descriptor_bit), encrypted_bit | descriptor_bit);
        EXPECT_EQ(got->local_flags_written & (encrypted_bit | descriptor_bit), encrypted_bit | descriptor_bit);
    }
    EXPECT_EQ(finish("pass word"), "");
    std::map<std::string, std::string> members = read_members("pass word");
    EXPECT_TRUE(members["t"] == text);
    EXPECT_EQ(members["s"], "0123456789");
}

TEST_F(EntryCompression, LineEndsTranslatedOnTheWay) {
    // lf_to_crlf turns "a\nb\n" (4 bytes) into "a\r\nb\r\n" (6), and the size and CRC are those of
    // the translated bytes.
    run.settings.line_end_mode = line_ends::lf_to_crlf;
    add(dir.write("unix.txt", "a\nb\n"), "unix.txt");
    run.settings.line_end_mode = line_ends::crlf_to_lf;
    // crlf_to_lf drops the CRs and the closing 0x1a, so 7 bytes become "a\nb\n", 4.
    add(dir.write("dos.txt", "a\r\nb\r\n\x1a"), "dos.txt");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].uncompressed_size, 6u);
    EXPECT_EQ(entries[0].crc, crc32(0, reinterpret_cast<const Bytef *>("a\r\nb\r\n"), 6));
    EXPECT_EQ(entries[1].uncompressed_size, 4u);
    EXPECT_EQ(finish(), "");
    std::map<std::string, std::string> members = read_members();
    EXPECT_EQ(members["unix.txt"], "a\r\nb\r\n");
    EXPECT_EQ(members["dos.txt"], "a\nb\n");
}

// With the sizes in a data descriptor, a local header says no size of a
// file that -l/-ll translates (the translated size is known only once it
// is read); a binary file, left as it is, keeps its size there, as without
// -l.
TEST_F(EntryCompression, TranslatedEntriesWithDescriptorsSayNoSizeInTheirLocalHeader) {
    run.settings.force_descriptors = true;
    const std::string unix_text = text_bytes(100000);
    std::string dos_text = unix_text;
    // Inserts a CR before each LF; adding 2 steps past the new CR and the LF, so the same LF is
    // not found again.
    for (size_t at = 0; (at = dos_text.find('\n', at)) != std::string::npos; at += 2)
        dos_text.insert(at, 1, '\r');
    const std::string binary = random_bytes(30000, 5);
    struct row {
        const char *name;
        line_ends mode;
        compression_choice method;
        const std::string &data, &expected;
        bool sizes_in_header;
    } rows[] = {
        {"l-deflated", line_ends::lf_to_crlf, compression_choice::per_entry, unix_text, dos_text, false},
        {"l-stored", line_ends::lf_to_crlf, compression_choice::store, unix_text, dos_text, false},
        {"ll-deflated", line_ends::crlf_to_lf, compression_choice::per_entry, dos_text, unix_text, false},
        {"ll-stored", line_ends::crlf_to_lf, compression_choice::store, dos_text, unix_text, false},
        {"l-binary", line_ends::lf_to_crlf, compression_choice::per_entry, binary, binary, true},
        {"l-binary-stored", line_ends::lf_to_crlf, compression_choice::store, binary, binary, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        run.settings.line_end_mode = r.mode;
        run.settings.compression_method = r.method;
        compressed got = add(dir.write(r.name, r.data), r.name);
        ASSERT_EQ(got.result, 0);
        EXPECT_EQ(got.entry.flags & descriptor_bit, descriptor_bit);
        EXPECT_EQ(got.entry.uncompressed_size, r.expected.size());
        unsigned char sizes[12] = {};
        FILE *stream = run.output.temp_archive_stream.get();
        // The local header's CRC, compressed size and uncompressed size sit at offsets 14, 18 and
        // 22.
        ASSERT_EQ(pread(fileno(stream), sizes, sizeof sizes, static_cast<off_t>(got.entry.header_offset) + 14), 12);
        const auto field = [&](size_t at) {
            return static_cast<uint32_t>(sizes[at] | sizes[at + 1] << 8 | sizes[at + 2] << 16 | sizes[at + 3] << 24);
        };
        EXPECT_EQ(field(0), 0u) << "CRC-32";
        // The compressed size is left in the header only for the binary file that is also stored;
        // deflated output is written as 0.
        EXPECT_EQ(field(4), r.sizes_in_header && r.method == compression_choice::store ? r.data.size() : 0u);
        // The uncompressed size stays only for the binary files; translated ones show 0.
        EXPECT_EQ(field(8), r.sizes_in_header ? r.data.size() : 0u);
    }
    EXPECT_EQ(finish(), "");
    std::map<std::string, std::string> members = read_members();
    for (const row &r : rows)
        EXPECT_TRUE(members[r.name] == r.expected) << r.name;
}

TEST_F(EntryCompression, DirectoriesAndNamesThatDisagree) {
    ASSERT_EQ(mkdir(dir.path("d").c_str(), 0755), 0);
    // A directory whose stored name ends in a slash is stored with no data and no flags.
    compressed directory = add(dir.path("d"), "d/");
    ASSERT_EQ(directory.result, 0);
    EXPECT_EQ(directory.entry.method, 0);
    EXPECT_EQ(directory.entry.flags, 0);
    EXPECT_EQ(directory.entry.compressed_size, 0u);
    // A name without a slash for a directory, or with one for a file, gets -1 and adds no entry.
    EXPECT_EQ(add(dir.path("d"), "d").result, -1);
    EXPECT_EQ(add(dir.write("f", "x"), "f/").result, -1);
    EXPECT_EQ(finish(), "");
}

// A file that cannot be read leaves the entry as it was, so the old entry
// can be copied over unchanged.
TEST_F(EntryCompression, AnUnreadableFileLeavesTheEntryUnchanged) {
    // Every field set here must survive both failed attempts unchanged.
    zip_entry old;
    old.disk_name = dir.path("gone");
    old.stored_name = "gone";
    old.uncompressed_size = 1234;
    old.compressed_size = 99;
    old.external_attributes = 0x81A40000;
    old.local_extra = {1, 2, 3, 4};
    old.central_extra = {5, 6, 7, 8};
    old.dos_time = 0x5A8C6C21;
    zip_entry entry = old;
    // The file does not exist, so compress_entry returns code_open.
    EXPECT_EQ(compress_entry(entry), code_open);
    // A file that can be examined but not opened: no descriptor is left.
    entry.disk_name = dir.write("unopenable", "data");
    // dup returns the lowest free descriptor. Setting the descriptor limit to that number (3 if
    // only 0..2 are open) lets the file be examined but not opened.
    int lowest_free = dup(0);
    close(lowest_free);
    rlimit limits{};
    getrlimit(RLIMIT_NOFILE, &limits);
    rlimit lowered = limits;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    int result = compress_entry(entry);
    // The limit is restored before any check, so a failing expectation does not leave the process
    // unable to open files.
    setrlimit(RLIMIT_NOFILE, &limits);
    EXPECT_EQ(result, code_open);
    entry.disk_name = old.disk_name;
    EXPECT_EQ(entry.uncompressed_size, old.uncompressed_size);
    EXPECT_EQ(entry.compressed_size, old.compressed_size);
    EXPECT_EQ(entry.external_attributes, old.external_attributes);
    EXPECT_EQ(entry.local_extra, old.local_extra);
    EXPECT_EQ(entry.central_extra, old.central_extra);
    EXPECT_EQ(entry.dos_time, old.dos_time);
    // No header was written for either attempt, so the archive is still empty.
    EXPECT_EQ(run.output.split_bytes_written, 0u) << "nothing written";
}

// Files announced ahead are deflated on the workers; each entry holds what
// its turn finds, whether the work ahead was used or the file changed or
// went away since.
TEST_F(EntryCompression, FilesCompressedAheadHoldWhatTheirTurnFinds) {
    // Both rounds go into one archive; the encrypted round's names are prefixed e-.
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        if (encrypted)
            run.settings.encryption_password = "pass word";
        std::string prefix = encrypted ? "e-" : "";
        std::vector<std::pair<std::string, std::string>> files = {
            {"text", text_bytes(20000)},     {"noise", random_bytes(12000, 7)}, {"full", text_bytes(test_whole_limit)},
            {"changed", text_bytes(5000)},   {"gone", text_bytes(100)},         {"one", "x"},
        };
        for (const auto &[name, data] : files)
            dir.write(prefix + name, data);
        // Files are announced only while there is room ahead; any after that are compressed in the
        // ordinary way on their turn.
        for (const auto &[name, data] : files)
            if (compress_ahead_has_room())
                compress_ahead(dir.path(prefix + name), static_cast<int64_t>(data.size()));
        // After the announcements, changed grows to 7000 bytes and gone is removed, so each turn
        // must find the file as it now is.
        files[3].second = text_bytes(7000);
        dir.write(prefix + "changed", files[3].second);
        ASSERT_EQ(unlink(dir.path(prefix + "gone").c_str()), 0);
        for (const auto &[name, data] : files) {
            SCOPED_TRACE(name);
            compressed got = add(dir.path(prefix + name), prefix + name);
            if (name == "gone") {
                EXPECT_EQ(got.result, code_open);
                continue;
            }
            ASSERT_EQ(got.result, 0);
            // Per these files, the random bytes and the single byte come out stored, and the rest
            // are deflated.
            EXPECT_EQ(got.entry.method, name == "noise" || name == "one" ? 0 : 8);
            EXPECT_EQ(got.entry.uncompressed_size, data.size());
            EXPECT_EQ(got.entry.crc, crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
        }
    }
    // The password also opens the plain members, so one read covers both rounds: 12 files minus
    // the two removed ones gives 10 members.
    EXPECT_EQ(finish("pass word"), "");
    std::map<std::string, std::string> members = read_members("pass word");
    EXPECT_EQ(members.size(), 10u);
    EXPECT_TRUE(members["changed"] == text_bytes(7000));
    EXPECT_TRUE(members["e-changed"] == text_bytes(7000));
    EXPECT_TRUE(members["noise"] == random_bytes(12000, 7));
    EXPECT_TRUE(members["e-full"] == text_bytes(test_whole_limit));
}

// An empty original gives 0, and a grown entry gives a negative saving, as 3 bytes growing to 4
// gives -32.
TEST(CompressionPercent, SavingsRoundHalfUp) {
    EXPECT_EQ(compression_percent(1000, 250), 75);
    EXPECT_EQ(compression_percent(1000, 1000), 0);
    EXPECT_EQ(compression_percent(1000, 995), 1);
    EXPECT_EQ(compression_percent(0, 17), 0);
    EXPECT_EQ(compression_percent(3, 4), -32);
}

} // namespace
