/*
 * Tests for copying entries out of one archive into another. Each test reads an archive through
 * the reader_test fixture's shared run state and runs zipcopy on its entries into an output
 * stream. It then either writes the central directory and end records itself or checks that
 * zipcopy refused. Copies are judged by an external Python script's listing of entries and by
 * check_archives. The salvage tests set fix_harder and place the input just after a local header
 * signature before each zipcopy call.
 */
#include "archive/entry_copy.h"
#include "archive/entry_list.h"
#include "archive/reader_support.h"
#include "archive/record_output.h"
#include "archive/test_archive.h"

#include <cstdlib>

namespace {

// What entry_data.py says of an archive's entries.
std::string entry_data(const std::string &archive) {
    // Runs entry_data.py through the shell with the archive path as its only argument; the
    // script's whole standard output is the result.
    const std::string command = std::string(PYTHON3_EXECUTABLE) + " " + ZIPENGINE_TEST_SOURCE_DIR +
                                "/archive/entry_data.py '" + archive + "'";
    std::string text;
    // If popen fails, the text stays empty and nothing is recorded here, so the caller's
    // comparison sees an empty string.
    if (FILE *pipe = popen(command.c_str(), "r")) {
        for (int c; (c = fgetc(pipe)) != EOF;)
            text.push_back(static_cast<char>(c));
        // A non-zero exit status from the script fails the test, but the text read so far is still
        // returned.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return text;
}

// Tests share the fixture's run state, and fresh_run resets it between archives; scratch holds
// every output file for the life of the test.
class entry_copy_test : public reader_test {
protected:
    // Reads the archive and copies every entry into out, then writes the
    // central directory and end records as an output run does.
    void copy_archive(const std::string &archive, const std::string &out) {
        name_archive(archive);
        ASSERT_EQ(read_archive(), code_ok) << message_text();
        // Binary write mode keeps the bytes exactly as the writer produces them; the stream is
        // wrapped and becomes the writer's only output.
        FILE *stream = std::fopen(out.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        run.output.temp_archive_stream = make_shared_stream(stream);
        for (zip_entry &entry : run.entries.entry_list)
            ASSERT_EQ(zipcopy(entry), code_ok) << entry.stored_name << "\n" << message_text();
        // The reported offset and the count of bytes actually written must agree after copying,
        // because the central directory offset is taken from this value.
        EXPECT_EQ(run.output.output_offset(), run.output.split_bytes_written) << "the writer's offset went astray";
        // The start of the central directory; its size is later the offset after all headers minus
        // this value.
        const uint64_t directory = run.output.output_offset();
        for (zip_entry &entry : run.entries.entry_list) {
            ASSERT_EQ(write_central_header(entry), 0);
        }
        // Arguments are the entry count, the directory's size and offset, and the input's archive
        // comment carried across unchanged.
        ASSERT_EQ(write_end_records(run.entries.entry_count(), run.output.output_offset() - directory, directory,
                                    run.reader.archive_comment),
                  0);
        // The output streams are released and the input closed before anything reads the copy
        // back.
        run.output.local_header_split_stream.reset();
        run.output.temp_archive_stream.reset();
        run.reader.input_archive_stream.close();
    }
    scratch_dir scratch;
};

TEST_F(entry_copy_test, copies_of_independent_archives_hold_the_same_entries) {
    std::vector<std::string> copies;
    // read_manifest maps each fixture archive name to its expected entries; only the names are
    // used in this loop.
    for (const auto &[archive, expected] : read_manifest()) {
        SCOPED_TRACE(archive);
        fresh_run();
        const std::string out = scratch.path("copy-" + archive);
        copy_archive(fixture_path(archive), out);
        EXPECT_EQ(entry_data(out), entry_data(fixture_path(archive)));
        // The encrypted copy is checked on its own at the end with its password, so it is kept out
        // of the plain list.
        if (archive != "encrypted.zip")
            copies.push_back(out);
        // Read back: unencrypted entries lost their data descriptors, in
        // both headers; encrypted ones kept them.
        fresh_run();
        name_archive(out);
        ASSERT_EQ(read_archive(), code_ok) << message_text();
        for (const zip_entry &entry : run.entries.entry_list) {
            // Flag bit 3 marks a data descriptor and bit 0 marks encryption; the two must agree
            // entry by entry.
            EXPECT_EQ((entry.flags & 8) != 0, (entry.flags & 1) != 0) << entry.stored_name;
            zip_entry local;
            // Reads the local header the central entry points at, so the local flags can be
            // compared with the central ones.
            ASSERT_EQ(read_local_header(local, entry), code_ok);
            EXPECT_EQ(local.local_flags, entry.flags) << entry.stored_name;
        }
        // Differing local and central values are reported with a "does not match CD" message, so a
        // faithful copy must produce none.
        EXPECT_EQ(message_text().find("does not match CD"), std::string::npos) << message_text();
    }
    EXPECT_EQ(check_archives(copies), "");
    EXPECT_EQ(check_archives({scratch.path("copy-encrypted.zip")}, "secret"), "");
}

TEST_F(entry_copy_test, a_utf8_name_from_a_unicode_path_field_is_flagged_in_both_headers) {
    // In a UTF-8 locale the local header takes the UTF-8 name and bit 11.
    utf8_locale = 1;
    const std::string out = scratch.path("copy.zip");
    copy_archive(fixture_path("unicode_path.zip"), out);
    // The locale flag is reset right after the copy so the read-back and later tests run without
    // it.
    utf8_locale = 0;
    EXPECT_EQ(check_archives({out}), "");
    fresh_run();
    name_archive(out);
    ASSERT_EQ(read_archive(), code_ok);
    const zip_entry &entry = run.entries.entry_list.front();
    // 0x0800 is flag bit 11, the UTF-8 name marker, checked here in the central header and next in
    // the local one.
    EXPECT_EQ(entry.flags & 0x0800, 0x0800);
    zip_entry local;
    ASSERT_EQ(read_local_header(local, entry), code_ok);
    EXPECT_EQ(local.local_flags, entry.flags);
    // The name kept is the UTF-8 one taken from the Unicode path field.
    EXPECT_EQ(entry.utf8_name, "na\xc3\xafve.txt");
}

TEST_F(entry_copy_test, read_local_header_compares_the_headers) {
    std::string data = scratch_dir::read(fixture_path("deflated.zip"));
    // Byte 4 of a local header is the low byte of version needed; the central header says 20, so
    // the two now differ.
    data[4] = 45;  // version needed of the first local header
    name_archive(scratch.write("v.zip", data));
    ASSERT_EQ(read_archive(), code_ok);
    zip_entry local;
    ASSERT_EQ(read_local_header(local, run.entries.entry_list.front()), code_ok);
    // A mismatch is only reported: the read still returns code_ok and the sizes come through
    // unchanged.
    EXPECT_NE(message_text().find("Local Version Needed (45) does not match CD (20): text/0.txt"), std::string::npos)
        << message_text();
    EXPECT_EQ(local.compressed_size, run.entries.entry_list.front().compressed_size);

    // A local header that is not where the directory says.
    run.entries.entry_list.front().header_offset += 1;
    // One byte off, the offset no longer lands on a local header, so the read fails with code_form
    // and leaves the input closed.
    EXPECT_EQ(read_local_header(local, run.entries.entry_list.front()), code_form);
    EXPECT_NE(message_text().find("Did not find entry for text/0.txt"), std::string::npos);
    EXPECT_FALSE(run.reader.input_archive_stream.is_open());
}

TEST_F(entry_copy_test, a_truncated_entry_is_not_copied_as_whole) {
    std::string data = scratch_dir::read(fixture_path("stored.zip"));
    name_archive(scratch.write("t.zip", data));
    ASSERT_EQ(read_archive(), code_ok);
    // The last entry's data now run past the end of the file.
    zip_entry &last = run.entries.entry_list.back();
    // Using the whole file's length as the compressed size makes the data run past the end of the
    // file, wherever the last entry starts.
    last.compressed_size = data.size();
    FILE *stream = std::fopen(scratch.path("out.zip").c_str(), "wb");
    run.output.temp_archive_stream = make_shared_stream(stream);
    // zipcopy must report a read error rather than write a short entry as if it were complete.
    EXPECT_EQ(zipcopy(last), code_read);
}

// -FF: entries salvaged from their local headers, the input standing just
// after each signature, as the salvage scan leaves it.
TEST_F(entry_copy_test, salvaged_entries_take_what_their_local_headers_and_descriptors_say) {
    const auto manifest = read_manifest();
    const auto &expected = manifest.at("descriptor.zip");
    std::string data = scratch_dir::read(fixture_path("descriptor.zip"));
    // Bytes 4 and 5 hold version needed, low byte first.
    data[expected[1].header_offset + 4] = 0x14;  // version 0x0314: host 3, version 20
    data[expected[1].header_offset + 5] = 0x03;
    // Byte 8 is the low byte of the method field; entry 2 must then be rejected.
    data[expected[2].header_offset + 8] = static_cast<char>(201);  // no such method
    const std::string archive = scratch.write("in.zip", data);
    run.settings.fix_mode = archive_fix::fix_harder;
    run.settings.in_path = archive;
    // Marks the input as a single split.
    run.reader.input_split_total = 1;
    const std::string out = scratch.path("salvaged.zip");
    run.output.temp_archive_stream = make_shared_stream(std::fopen(out.c_str(), "wb"));
    ASSERT_TRUE(run.reader.input_archive_stream.open(archive));
    std::list<zip_entry> salvaged;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // header_offset + 4 skips the four signature bytes.
        ASSERT_TRUE(run.reader.input_archive_stream.seek(expected[i].header_offset + 4));
        zip_entry entry;
        // 0x031E is host 3 in the high byte and version 30 in the low one, the same base value the
        // unusual-value test uses.
        entry.version_made_by = 0x031E;
        const engine_code code = zipcopy(entry);
        // Entry 2 must fail with code_form and a skip message, and is left out of the rebuilt
        // directory.
        if (i == 2) {
            EXPECT_EQ(code, code_form);
            EXPECT_NE(message_text().find("Unrecognized compression method in local header:  201"), std::string::npos);
            EXPECT_NE(message_text().find("Skipping:  "), std::string::npos);
            continue;
        }
        ASSERT_EQ(code, code_ok) << message_text();
        EXPECT_EQ(entry.stored_name, expected[i].name);
        EXPECT_EQ(entry.crc, expected[i].crc);
        EXPECT_EQ(entry.compressed_size, expected[i].compressed_size);
        EXPECT_EQ(entry.uncompressed_size, expected[i].size);
        // Salvaged entries keep bit 3, since their CRC and sizes come from the data descriptor
        // that follows the data.
        EXPECT_EQ(entry.flags & 8, 8);
        salvaged.push_back(entry);
    }
    EXPECT_NE(message_text().find(" copying: piped0.bin  (13 bytes)\n"), std::string::npos) << message_text();
    const uint64_t directory = run.output.output_offset();
    EXPECT_EQ(directory, run.output.split_bytes_written);
    for (zip_entry &entry : salvaged) {
        ASSERT_EQ(write_central_header(entry), 0);
    }
    // The salvaged archive gets an empty comment.
    ASSERT_EQ(write_end_records(salvaged.size(), run.output.output_offset() - directory, directory, ""), 0);
    run.output.local_header_split_stream.reset();
    run.output.temp_archive_stream.reset();
    EXPECT_EQ(check_archives({out}), "");
}

// -FF: an entry whose descriptor cannot be found leaves nothing behind.
TEST_F(entry_copy_test, a_salvaged_entry_without_its_descriptor_is_dropped) {
    std::string data = scratch_dir::read(fixture_path("descriptor.zip"));
    const auto manifest = read_manifest();
    const auto &expected = manifest.at("descriptor.zip");
    // Cutting 16 bytes before the second local header removes the first entry's descriptor: 4
    // signature bytes plus three 4-byte fields.
    data.resize(expected[1].header_offset - 16);  // the first entry's descriptor cut off
    const std::string archive = scratch.write("in.zip", data);
    run.settings.fix_mode = archive_fix::fix_harder;
    FILE *output = std::tmpfile();
    run.output.temp_archive_stream = make_shared_stream(output);
    ASSERT_TRUE(run.reader.input_archive_stream.open(archive));
    // The input sits where the salvage scan would leave it after reading a signature at offset 0.
    ASSERT_TRUE(run.reader.input_archive_stream.seek(4));
    zip_entry entry;
    EXPECT_EQ(zipcopy(entry), code_form);
    EXPECT_NE(message_text().find("no end of stream entry found: piped0.bin"), std::string::npos) << message_text();
    // A dropped entry must leave no partial bytes: the output is empty and both counters stay at
    // zero.
    EXPECT_EQ(stream_text(output), "");
    EXPECT_EQ(run.output.output_offset(), 0u);
    EXPECT_EQ(run.output.split_bytes_written, 0u);
}

}  // namespace
