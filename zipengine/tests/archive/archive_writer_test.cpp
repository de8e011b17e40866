// The archive writer: splits and their names, records kept whole, the kept
// split, the end records on the right split, the -sp prompt, global dots
// and the clean-up of a failed run. Whole archives are checked by the
// independent checker.
#include "archive/archive_writer.h"
#include "archive/split_placement.h"
#include "archive/split_prompt.h"
#include "frame/run_exit.h"
#include "frame/run_frame.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"
#include "test_archive.h"
#include "zip_records.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ArchiveWriter : public message_capture_test {
protected:
    void SetUp() override {
        message_capture_test::SetUp();
        answers = std::tmpfile();
        run.frame.prompt_input = answers;
    }
    void TearDown() override {
        run = run_state{};
        std::fclose(answers);
        message_capture_test::TearDown();
    }
    void split_into(int64_t size, splitting mode = splitting::split) {
        run.settings.split_mode = mode;
        run.settings.split_size = size;
    }
    // Appends text and rewinds, so the next prompt reads from the start of the file. Earlier
    // answers are not removed, which is why the prompt table test truncates the file first.
    void give_answers(const std::string &text) {
        fputs(text.c_str(), answers);
        rewind(answers);
    }
    // The files of the scratch directory, by name.
    std::vector<std::string> files() const {
        // directory_iterator gives no set order, so the names are sorted before being compared
        // with fixed lists.
        std::vector<std::string> names;
        for (const auto &item : fs::directory_iterator(dir.path())) names.push_back(item.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    uintmax_t size_of(const std::string &name) const { return fs::file_size(dir.path(name)); }
    // Splits of 1000 bytes into <name>.zip: the entry's header, then 2500
    // bytes of its data. Returns the first split's temporary path.
    std::string write_entry_across_splits(zip_entry &entry, const std::string &name) {
        split_into(1000);
        run.settings.out_path = run.settings.archive_name = dir.path(name + ".zip");
        std::string temp;
        run.output.temp_archive_stream = create_temp_archive_file(temp);
        run.output.temp_archive_path.set_temporary(temp);
        entry.stored_name = entry.disk_name = name;
        EXPECT_EQ(putlocal(entry, false), 0);
        const std::string data(2500, 'd');
        EXPECT_EQ(write_archive_bytes(data.data(), data.size(), write_kind::data), data.size());
        return temp;
    }

    scratch_dir dir;
    FILE *answers = nullptr;
};

// Runs action, which must end the run; returns its code.
int run_end_code(const std::function<void()> &action) {
    try {
        action();
    } catch (const run_exit &end) {
        return end.code;
    }
    ADD_FAILURE() << "the run did not end";
    return -1;
}

// Deterministic bytes that vary from one position to the next. For example, i = 1 gives 7, and i =
// 251 gives 1757 + 1 = 1758, which wraps to 222.
std::string padding(size_t size) {
    std::string text(size, 0);
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
}

}  // namespace

// Split number n replaces the last three characters with "z" and n + 1, with at least two digits.
// "ab" loses all of its name this way. Number 99 gives z100, and 99998 gives z99999, the highest
// allowed. Asking for 99999 ends the run with code_big.
TEST_F(ArchiveWriter, SplitNamesReplaceTheLastThreeCharacters) {
    const struct {
        const char *path;
        uint64_t number;
        const char *name;
    } rows[] = {
        {"a.zip", 0, "a.z01"}, {"a.zip", 98, "a.z99"}, {"a.zip", 99, "a.z100"},
        {"dir/arc.zip", 1, "dir/arc.z02"}, {"a.xyz", 0, "a.z01"}, {"ab", 0, "z01"}, {"a.zip", 99998, "a.z99999"},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(split_file_name(rows[i].path, rows[i].number), rows[i].name) << "case " << i;
    EXPECT_EQ(run_end_code([] { split_file_name("a.zip", 99999); }), code_big);
    EXPECT_NE(message_text().find("More than 99999 splits needed"), std::string::npos);
}

// 0x7f counts as ASCII, but any byte from 0x80 up does not. An empty string is ASCII, and a null
// pointer is not.
TEST_F(ArchiveWriter, StringIsAscii) {
    EXPECT_TRUE(string_is_ascii(""));
    EXPECT_TRUE(string_is_ascii("plain/name.txt\x7f"));
    EXPECT_FALSE(string_is_ascii("caf\xc3\xa9"));
    EXPECT_FALSE(string_is_ascii("\x80"));
    EXPECT_FALSE(string_is_ascii(nullptr));
}

// unzip -t takes an archive holding both an entry with a data descriptor
// and one with a Unicode Path field for a zip bomb (its own fault): each
// archive here has one of them.
TEST_F(ArchiveWriter, WholeArchivesWithoutSplitsPassTheCheckerAndThePeers) {
    // Three archives, written one after another, are all checked at the end. The run state is
    // reset between writes, and the message stream is pointed back at the capture after each
    // reset. The locale flag is restored before the checker runs.
    const std::string rewritten = dir.path("rewritten.zip"), described = dir.path("described.zip"),
                      prefixed = dir.path("prefixed.zip");
    const int locale_was = utf8_locale;
    utf8_locale = 0;  // a UTF-8 name then goes into a Unicode Path field
    write_test_archive(rewritten,
                       {{"a.txt", "hello\n"},
                        {"dir/b.bin", padding(70000)},
                        {"empty", ""},
                        {"caf#U00e9.txt", "utf8", false, "caf\xc3\xa9.txt", "a comment"}},
                       "archive comment");
    run = run_state{};
    run.frame.message_stream = messages;
    run.settings.path_prefix = "pre/";
    write_test_archive(prefixed, {{"a", "x"}, {"caf#U00e9.txt", "utf8", false, "caf\xc3\xa9.txt"}});
    run = run_state{};
    run.frame.message_stream = messages;
    utf8_locale = 1;  // the UTF-8 name itself, with bit 11
    write_test_archive(described,
                       {{"a.txt", "hello\n", true},
                        {"dir/b.bin", padding(70000), true},
                        {"empty", "", true},
                        {"caf#U00e9.txt", "utf8", true, "caf\xc3\xa9.txt", "a comment"}},
                       "archive comment");
    utf8_locale = locale_was;
    EXPECT_EQ(check_archives({rewritten, described, prefixed}), "");
}

// The first two splits hold exactly 1000 bytes each. Entry data is divided exactly at the
// boundary, and the remainder goes to d.zip.
TEST_F(ArchiveWriter, EntryDataAreDividedExactlyAtTheSplitSize) {
    split_into(1000);
    const std::string path = dir.path("d.zip");
    write_test_archive(path, {{"big", padding(2500), true}});
    EXPECT_EQ(files(), (std::vector<std::string>{"d.z01", "d.z02", "d.zip"}));
    EXPECT_EQ(size_of("d.z01"), 1000u);
    EXPECT_EQ(size_of("d.z02"), 1000u);
    EXPECT_EQ(check_archives({path}, "", false), "");
}

// 95 + 16 = 111 is more than 100, so the whole descriptor starts the last file, and its signature
// is the first four bytes.
TEST_F(ArchiveWriter, ARecordThatDoesNotFitGoesWholeToTheNextSplit) {
    split_into(100);
    const std::string path = dir.path("r.zip");
    // 4 marker + 30 + 1 + 60 data = 95: the descriptor (16) cannot follow.
    write_test_archive(path, {{"x", padding(60), true}});
    EXPECT_EQ(size_of("r.z01"), 95u);
    const std::string second = scratch_dir::read(path);
    EXPECT_EQ(second.substr(0, 4), "PK\x07\x08");
    EXPECT_EQ(check_archives({path}, "", false), "");
}

// The 330-byte header cannot fit in any 200-byte split. It leaves the short first split and is
// written whole as h.z02.
TEST_F(ArchiveWriter, AHeaderLargerThanAWholeSplitIsWrittenWhole) {
    split_into(200);
    const std::string path = dir.path("h.zip");
    const std::string long_name(300, 'n');
    write_test_archive(path, {{"a", "1", true}, {long_name, "2", true}});
    // The header leaves the short first split and fills a split of its own.
    EXPECT_EQ(size_of("h.z02"), 30u + 300);
    EXPECT_EQ(check_archives({path}, "", false), "");
}

// Two splits were closed while writing the data, but only split 1 went to waiting_splits. Split 0
// stays open so the header can be rewritten.
TEST_F(ArchiveWriter, TheSplitOfARewrittenHeaderStaysOpenUntilTheRewrite) {
    zip_entry entry;
    const std::string temp = write_entry_across_splits(entry, "k");
    // Split 0 holds the header and is kept; split 1 is finished; split 2 is written.
    EXPECT_EQ(run.output.local_header_split, 0u);
    EXPECT_EQ(run.output.output_split_number, 2u);
    EXPECT_EQ(run.output.local_header_split_path.str(), temp);
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_EQ(run.output.waiting_splits.files().size(), 1u);
    EXPECT_EQ(run.output.waiting_splits.files().count(1), 1u);
    EXPECT_EQ(run.output.entry_data_bytes, 2500u);
    entry.compressed_size = entry.uncompressed_size = 2500;
    // The header starts the kept split, so seeking to 0 puts the rewrite over it. After the
    // rewrite the stream is closed, and the split waits with final name k.z01.
    ASSERT_EQ(fseeko(run.output.local_header_split_stream.get(), 0, SEEK_SET), 0);
    ASSERT_EQ(putlocal(entry, true), 0);
    EXPECT_FALSE(run.output.local_header_split_stream);
    ASSERT_EQ(run.output.waiting_splits.files().count(0), 1u);
    EXPECT_EQ(run.output.waiting_splits.files().at(0).temp_path, temp);
    EXPECT_EQ(run.output.waiting_splits.files().at(0).final_name, dir.path("k.z01"));
    // Finished splits take their names only at the end of the run.
    EXPECT_FALSE(fs::exists(dir.path("k.z01")));
    EXPECT_FALSE(fs::exists(dir.path("k.z02")));
    // place_waiting_splits gives every waiting split its name and returns the first and last names
    // placed.
    EXPECT_EQ(place_waiting_splits(dir.path("k.zip")), dir.path("k.z01") + " to " + dir.path("k.z02"));
    EXPECT_TRUE(fs::exists(dir.path("k.z02")));
    EXPECT_FALSE(fs::exists(temp));
    const std::string first = scratch_dir::read(dir.path("k.z01"));
    // Offset 18 of a local header is the compressed size, now 2500 after the rewrite.
    EXPECT_EQ(zip_records::get32(reinterpret_cast<const unsigned char *>(first.data()) + 18), 2500u);
}

// 1500 bytes give one finished 1000-byte split and a current one of 500. The output directory is
// missing, so placing fails with code_creat. Both files stay under their temporary names, and each
// is announced.
TEST_F(ArchiveWriter, ASplitThatCannotTakeItsNameIsLeftUnderItsTemporaryName) {
    split_into(1000);
    run.settings.archive_name = dir.path("a.zip");
    run.settings.out_path = dir.path("missing/a.zip");
    std::string temp;
    run.output.temp_archive_stream = create_temp_archive_file(temp);
    run.output.temp_archive_path.set_temporary(temp);
    const std::string data(1500, 'x');
    EXPECT_EQ(write_archive_bytes(data.data(), data.size(), write_kind::data), data.size());
    const std::string last = run.output.temp_archive_path.str();
    ASSERT_EQ(fflush(run.output.temp_archive_stream.get()), 0);
    EXPECT_EQ(run_end_code([&] { place_waiting_splits(*run.settings.out_path); }), code_creat);
    EXPECT_NE(message_text().find("zip warning: new zip file left as: " + last + "\n"), std::string::npos)
        << message_text();
    EXPECT_NE(message_text().find("zip warning: new split " + dir.path("missing/a.z01") + " left as: " + temp + "\n"),
              std::string::npos)
        << message_text();
    EXPECT_EQ(message_text().find("already in place"), std::string::npos) << message_text();
    EXPECT_EQ(fs::file_size(temp), 1000u);
    EXPECT_EQ(fs::file_size(last), 500u);
}

// As the salvage scan does: an earlier entry's header rewritten in place.
TEST_F(ArchiveWriter, AHeaderIsRewrittenOnlyWithItsFirstSize) {
    run.settings.out_path = run.settings.archive_name = dir.path("w.zip");
    std::string temp;
    run.output.temp_archive_stream = create_temp_archive_file(temp);
    run.output.temp_archive_path.set_temporary(temp);
    FILE *stream = run.output.temp_archive_stream.get();
    zip_entry first, second;
    first.stored_name = first.display_name = "first";
    second.stored_name = "second";
    ASSERT_EQ(putlocal(first, false), 0);
    ASSERT_EQ(putlocal(second, false), 0);
    first.crc = 0x12345678;
    ASSERT_EQ(fseeko(stream, 0, SEEK_SET), 0);
    EXPECT_EQ(putlocal(first, true), 0);
    first.local_extra = {0x55, 0x54, 1, 0, 1};
    ASSERT_EQ(fseeko(stream, 0, SEEK_SET), 0);
    EXPECT_EQ(putlocal(first, true), code_logic);
    fflush(stream);
    const std::string written = scratch_dir::read(temp);
    ASSERT_EQ(written.size(), 30u + 5 + 30 + 6);
    EXPECT_EQ(written.substr(35, 4), "PK\x03\x04") << "the second header was overwritten";
    EXPECT_EQ(zip_records::get32(reinterpret_cast<const unsigned char *>(written.data()) + 14), 0x12345678u);
}

// The kept, finished and current splits exist before the failure, and engine_fail removes all
// three.
TEST_F(ArchiveWriter, AFailedRunRemovesEverySplitItWrote) {
    zip_entry entry;
    write_entry_across_splits(entry, "f");
    // The kept split, a finished one that waits for its name, the current one.
    EXPECT_EQ(files().size(), 3u);
    EXPECT_EQ(run_end_code([] { engine_fail(code_write, "testing"); }), code_write);
    EXPECT_EQ(files(), std::vector<std::string>{});
}

// Between two splits no current split is open: a failure there removes the
// kept and the finished ones all the same.
TEST_F(ArchiveWriter, AFailureBetweenTwoSplitsRemovesTheSplitsWritten) {
    zip_entry entry;
    write_entry_across_splits(entry, "b");
    run.settings.temp_dir = dir.path("no-such-directory");
    const std::string data(1000, 'd');
    EXPECT_EQ(run_end_code([&] { write_archive_bytes(data.data(), data.size(), write_kind::data); }), code_temp);
    EXPECT_EQ(files(), std::vector<std::string>{});
}

// 4 + 31 + 60 + 16 = 111, leaving 9 of 120 bytes. The 47-byte central header therefore starts
// split 1 at offset 0, and those are the values the end records must report.
TEST_F(ArchiveWriter, TheFirstCentralHeaderMovedToANewSplitStartsTheDirectoryThere) {
    split_into(120);
    const std::string path = dir.path("c.zip");
    // 4 + 31 + 60 + 16 = 111 bytes: the central header (47) goes to split 1.
    std::vector<zip_entry> entries = write_test_archive(path, {{"c", padding(60), true}});
    EXPECT_EQ(run.output.central_dir_start_split, 1u);
    EXPECT_EQ(run.output.central_dir_start_offset, 0u);
    EXPECT_EQ(check_archives({path}, "", false), "");
}

// Every kind of record meets a split boundary: the archive grows a byte at
// a time past the split size.
TEST_F(ArchiveWriter, SplitSweepEveryRecordMeetsABoundary) {
    std::vector<std::string> paths;
    for (bool descriptors : {false, true}) {
        const size_t fixed = 4 + 3 * 30 + 3 + 6 + 100 + (descriptors ? 3 * 16 : 0) + 3 * 46 + 3 + 22;
        for (size_t step = 0; step < fixed + 24; step += 3) {
            run = run_state{};
            run.frame.message_stream = messages;
            split_into(65536);
            const std::string path = dir.path((descriptors ? "d" : "r") + std::to_string(step) + ".zip");
            write_test_archive(path, {{"a", padding(65536 + 12 - fixed + step), descriptors},
                                      {"b", "second", descriptors},
                                      {"c", padding(100), descriptors}});
            paths.push_back(path);
        }
    }
    EXPECT_EQ(check_archives(paths, "", false), "");
    // Records moved whole to a new split must never push any file past the split size.
    for (const auto &item : fs::directory_iterator(dir.path()))
        EXPECT_LE(fs::file_size(item.path()), 65536u) << item.path();
}

// The writer's offset is what reached the files: records moved to a new
// split leave no gap in the count, and data divided between splits count
// once.
TEST_F(ArchiveWriter, TheOffsetCountsTheBytesOfEverySplit) {
    // A size of 0 means no splitting. For each size, the offset must equal the sum of the sizes of
    // that archive's files.
    for (int64_t size : {0, 100, 997, 65536}) {
        SCOPED_TRACE(size);
        run = run_state{};
        run.frame.message_stream = messages;
        split_into(size);
        const std::string name = "o" + std::to_string(size);
        write_test_archive(dir.path(name + ".zip"), {{"a", padding(70000), true},
                                                     {"name-" + std::string(150, 'n'), "second"},
                                                     {"c", padding(3000), true}},
                           "comment");
        uintmax_t on_disk = 0;
        for (const std::string &file : files())
            if (file.rfind(name + ".", 0) == 0)
                on_disk += size_of(file);
        EXPECT_EQ(run.output.output_offset(), on_disk);
    }
}

// An output that begins inside an existing file counts from there; a
// rewind takes back what followed the offset it goes to.
TEST_F(ArchiveWriter, TheOffsetFollowsAStartAndARewind) {
    // start_at(600) makes the count start inside the file. Ten bytes give 610, and rewind_to(605)
    // takes back five. A rewind to 700 is refused because only 610 was reached. "XY" then
    // overwrites offsets 605 and 606, so bytes 598 to 609 read "xx", "abcde", "XY", "hij".
    const std::string path = dir.write("grown.zip", std::string(1000, 'x'));
    FILE *stream = std::fopen(path.c_str(), "r+");
    ASSERT_NE(stream, nullptr);
    run.output.temp_archive_stream = make_shared_stream(stream);
    ASSERT_EQ(fseeko(stream, 600, SEEK_SET), 0);
    run.output.start_at(600);
    EXPECT_EQ(write_archive_bytes("abcdefghij", 10, write_kind::data), 10u);
    EXPECT_EQ(run.output.output_offset(), 610u);
    EXPECT_TRUE(run.output.rewind_to(605));
    EXPECT_EQ(run.output.output_offset(), 605u);
    EXPECT_EQ(run.output.split_bytes_written, 605u);
    EXPECT_FALSE(run.output.rewind_to(700)) << "past what was written";
    EXPECT_EQ(write_archive_bytes("XY", 2, write_kind::data), 2u);
    EXPECT_EQ(run.output.output_offset(), 607u);
    run.output.temp_archive_stream.reset();
    EXPECT_EQ(scratch_dir::read(path).substr(598, 12), "xxabcdeXYhij");
}

// 200 - 138 leaves 62 bytes, fewer than the 72 the end records need. They go to e.zip, which
// reports itself as split 1, the directory on split 0, and no entries of its own.
TEST_F(ArchiveWriter, EndRecordsThatDoNotFitMoveFirstAndNameTheirSplit) {
    split_into(200);
    const std::string path = dir.path("e.zip");
    // 4 + 31 + 40 + 16 + 47 = 138: 62 bytes left, the end records take 22 + 50.
    write_test_archive(path, {{"e", padding(40), true}}, std::string(50, 'c'));
    const std::string last = scratch_dir::read(path);
    ASSERT_EQ(last.size(), 72u);
    const auto *end = reinterpret_cast<const unsigned char *>(last.data());
    EXPECT_EQ(zip_records::get32(end), zip_records::end_record_sig);
    EXPECT_EQ(zip_records::get16(end + zip_records::end_record::this_split), 1);
    EXPECT_EQ(zip_records::get16(end + zip_records::end_record::directory_split), 0);
    EXPECT_EQ(zip_records::get16(end + zip_records::end_record::entries_this_split), 0);
    EXPECT_EQ(check_archives({path}, "", false), "");
}

// 3500 data bytes in 1000-byte splits give p.z01 to p.z03 and p.zip. split_bell adds the \a before
// each prompt.
TEST_F(ArchiveWriter, PauseModeAsksForEachSplitAndMovesLaterSplits) {
    split_into(1000, splitting::pause);
    run.settings.split_bell = true;
    const std::string elsewhere = dir.path("usb");
    fs::create_directory(elsewhere);
    // Split 2: ENTER keeps the path; split 3: a new directory, confirmed;
    // split 4 (the last) follows it there.
    give_answers("\n" + elsewhere + "/\n\n\n");
    const std::string path = dir.path("p.zip");
    testing::internal::CaptureStderr();
    write_test_archive(path, {{"p", padding(3500), true}});
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("\a\nOpening disk 2\nHit ENTER to write to default path of\n  " + dir.path() + "/\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Opening disk 3"), std::string::npos);
    EXPECT_NE(shown.find("Writing to:\n  " + elsewhere + "/\n"), std::string::npos);
    EXPECT_NE(message_text().find("Opening disk 3"), std::string::npos) << "the prompt is captured too";
    EXPECT_TRUE(fs::exists(dir.path("p.z01")));
    EXPECT_TRUE(fs::exists(dir.path("p.z02")));
    EXPECT_TRUE(fs::exists(elsewhere + "/p.z03"));
    EXPECT_EQ(*run.settings.out_path, elsewhere + "/p.zip");
    EXPECT_TRUE(fs::exists(elsewhere + "/p.zip"));
    // The checker needs every split in one directory, so the first two are copied to where the
    // later ones went.
    for (const char *moved : {"p.z01", "p.z02"}) fs::copy_file(dir.path(moved), elsewhere + "/" + moved);
    EXPECT_EQ(check_archives({elsewhere + "/p.zip"}, "", false), "");
}

// An answer ending in '/' is used as the directory. Without the slash, the last component is
// dropped: "/mnt/usb" gives "/mnt/". "." and a bare name give no directory at all, and a lone
// ENTER keeps the path. The second newline confirms. The file is truncated for each row because
// give_answers appends.
TEST_F(ArchiveWriter, TheSplitPromptTakesOnlyDirectoriesEndingInASlash) {
    const struct {
        std::string out_path, answers, result;
    } rows[] = {
        {"a.zip", "/mnt/usb/\n\n", "/mnt/usb/a.zip"},
        {"a.zip", "/mnt/usb\n\n", "/mnt/a.zip"},
        {"/x/a.zip", ".\n\n", "a.zip"},
        {"/x/a.zip", "name\n\n", "a.zip"},
        {"/x/a.zip", "\n", "/x/a.zip"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        rewind(answers);
        ASSERT_EQ(ftruncate(fileno(answers), 0), 0);
        give_answers(rows[i].answers);
        run.settings.out_path = rows[i].out_path;
        testing::internal::CaptureStderr();
        ask_split_write_path(1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(*run.settings.out_path, rows[i].result) << "case " << i;
    }
}

// The answers file is empty, so the prompt for disk 2 reads end of input and the run ends with
// code_abort. The first split, already named eof.z01, is the only file left.
TEST_F(ArchiveWriter, EndOfInputAtTheSplitPromptEndsTheRun) {
    split_into(1000, splitting::pause);
    run.settings.out_path = run.settings.archive_name = dir.path("eof.zip");
    std::string temp;
    run.output.temp_archive_stream = create_temp_archive_file(temp);
    run.output.temp_archive_path.set_temporary(temp);
    const std::string data = padding(1500);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_end_code([&] { write_archive_bytes(data.data(), data.size(), write_kind::data); }), code_abort);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(files(), std::vector<std::string>{"eof.z01"});
}

// A new archive file is created in temp_dir with a name starting "zi". Without temp_dir, a missing
// directory for the archive ends the run with code_temp.
TEST_F(ArchiveWriter, ANewSplitGoesToTheTempDirectory) {
    const std::string temp_dir = dir.path("tmp");
    fs::create_directory(temp_dir);
    run.settings.temp_dir = temp_dir;
    std::string path;
    shared_stream stream = create_temp_archive_file(path);
    ASSERT_TRUE(stream);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(temp_dir));
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 2), "zi");
    run.settings.temp_dir.reset();
    run.settings.archive_name = dir.path("sub/none/a.zip");
    EXPECT_EQ(run_end_code([&] { create_temp_archive_file(path); }), code_temp);
}

// 1280 blocks of 16384 bytes is 20 MiB, two 10 MiB dots after the leading space. dot_blocks is set
// back to -1 before the second pass. 100 writes of 1000 bytes is 100,000 bytes, too few for a dot,
// so only the space appears.
TEST_F(ArchiveWriter, GlobalDotsCountBlocksOfTheirOwnSize) {
    run.settings.display_globaldots = true;
    run.settings.dot_size = 10 * 1024 * 1024;
    run.settings.dot_blocks = -1;
    run.output.temp_archive_stream = make_shared_stream(fopen("/dev/null", "w"));
    const std::string block(16384, 'x');
    for (int i = 0; i < 1280; ++i) write_archive_bytes(block.data(), block.size(), write_kind::data);  // 20 MiB
    EXPECT_EQ(message_text(), " ..");
    run.settings.dot_blocks = -1;
    rewind(messages);
    ASSERT_EQ(ftruncate(fileno(messages), 0), 0);
    for (int i = 0; i < 100; ++i) write_archive_bytes(block.data(), 1000, write_kind::data);
    EXPECT_EQ(message_text(), " ");
}

// A write error is never taken for a full split: bytes counted as written
// may be lost in the stream's buffer.
TEST_F(ArchiveWriter, AWriteErrorEndsTheRunInEveryMode) {
    const struct {
        splitting mode;
        const char *context;
    } rows[] = {
        {splitting::none, "write error on zip file"},
        {splitting::split, "Could not write split"},
        {splitting::pause, "Not enough space to write split"},
    };
    // /dev/full fails every write. The stream is unbuffered so the failure surfaces at the write
    // itself, and each mode must end with code_write and its own message.
    for (const auto &row : rows) {
        run.settings.split_mode = row.mode;
        run.settings.split_size = row.mode == splitting::none ? 0 : 100000;
        run.output.temp_archive_stream = make_shared_stream(fopen("/dev/full", "w"));
        setvbuf(run.output.temp_archive_stream.get(), nullptr, _IONBF, 0);
        EXPECT_EQ(run_end_code([] { write_archive_bytes("abc", 3, write_kind::data); }), code_write);
        EXPECT_NE(message_text().find(row.context), std::string::npos) << row.context;
    }
}
