/*
 * Checks the archive reader against fixture archives. Each test names an archive, sometimes sets
 * run settings, calls read_archive, and compares the result code, the entries and run.reader
 * fields with a manifest of expected values or with the message text. Tests that read several
 * archives call fresh_run before each read, so no entry or setting from an earlier read carries
 * over. The split tests copy chosen splits into scratch directories so that some are missing, and
 * supply prompt answers through answer_prompts before the read.
 */
#include "archive/entry_list.h"
#include "archive/reader_support.h"

#include <cstring>
#include <filesystem>

namespace {

class archive_reader_test : public reader_test {};

TEST_F(archive_reader_test, reads_archives_of_independent_writers_as_zipfile_does) {
    // Each manifest archive is compared field by field, entry by entry, in directory order.
    for (const auto &[archive, expected] : read_manifest()) {
        SCOPED_TRACE(archive);
        fresh_run();
        name_archive(fixture_path(archive));
        ASSERT_EQ(read_archive(), code_ok) << message_text();
        std::vector<const zip_entry *> read = entries();
        ASSERT_EQ(read.size(), expected.size());
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(read[i]->stored_name, expected[i].name);
            EXPECT_EQ(read[i]->crc, expected[i].crc);
            EXPECT_EQ(read[i]->compressed_size, expected[i].compressed_size);
            EXPECT_EQ(read[i]->uncompressed_size, expected[i].size);
            EXPECT_EQ(read[i]->header_offset, expected[i].header_offset);
            EXPECT_EQ(read[i]->flags, expected[i].flags);
            // The lookup must return the very entry in the list, not a copy, so name lookup and
            // list agree.
            EXPECT_EQ(find_entry_by_name(expected[i].name.c_str()), read[i]);
        }
        EXPECT_EQ(run.reader.archive_exists, 1);
        // After a successful read the input stream is closed again and the archive is recorded as
        // existing.
        EXPECT_FALSE(run.reader.input_archive_stream.is_open());
    }
}

TEST_F(archive_reader_test, keeps_comments_and_utf8_names) {
    name_archive(fixture_path("deflated.zip"));
    ASSERT_EQ(read_archive(), code_ok);
    // Both the archive comment and an entry's comment survive the read.
    EXPECT_EQ(run.reader.archive_comment, "the archive comment");
    EXPECT_EQ(run.entries.entry_list.back().comment, "comment 4");

    fresh_run();
    name_archive(fixture_path("stored.zip"));
    ASSERT_EQ(read_archive(), code_ok);
    const zip_entry &utf8 = run.entries.entry_list.back();
    // The UTF-8 name is kept both as utf8_name and as unicode_name.
    EXPECT_EQ(utf8.utf8_name, "na\xc3\xafve.txt");
    EXPECT_EQ(utf8.unicode_name, "na\xc3\xafve.txt");

    // A name only the Unicode lookup knows.
    fresh_run();
    name_archive(fixture_path("unicode_path.zip"));
    ASSERT_EQ(read_archive(), code_ok);
    EXPECT_EQ(find_entry_by_name("na\xc3\xafve.txt"), &run.entries.entry_list.front());
    // The same name turns unfindable once the setting changes after the read, so the lookup
    // consults the Unicode setting at call time.
    run.settings.unicode_mismatch = unicode_mismatch_action::no_unicode;
    EXPECT_EQ(find_entry_by_name("na\xc3\xafve.txt"), nullptr);

    // Without Unicode the name bytes are taken as they are.
    fresh_run();
    run.settings.unicode_mismatch = unicode_mismatch_action::no_unicode;
    name_archive(fixture_path("stored.zip"));
    ASSERT_EQ(read_archive(), code_ok);
    // With no_unicode set before the read, neither optional name is filled.
    EXPECT_FALSE(run.entries.entry_list.back().utf8_name);
    EXPECT_FALSE(run.entries.entry_list.back().unicode_name);
}

TEST_F(archive_reader_test, reads_more_than_65535_entries_through_the_zip64_end_records) {
    name_archive(fixture_path("many.zip"));
    ASSERT_EQ(read_archive(), code_ok) << message_text();
    // 70000 is more than the 65535 the 16-bit count of the classic end record can hold, so the
    // count must come from the zip64 end record.
    EXPECT_EQ(run.entries.entry_count(), 70000u);
    ASSERT_NE(find_entry_by_name("m/69999"), nullptr);
    EXPECT_EQ(find_entry_by_name("m/69999")->stored_name, "m/69999");
    // The last expected name is found, and a name past it is not.
    EXPECT_EQ(find_entry_by_name("m/70000"), nullptr);
}

TEST_F(archive_reader_test, split_numbers_marked_in_the_end_record_come_from_the_zip64_locator) {
    // Read in place, as an update reads it: a one-split archive, not 65536.
    name_archive(fixture_path("marked_disks_zip64.zip"), true);
    ASSERT_EQ(read_archive(), code_ok) << message_text();
    EXPECT_EQ(run.reader.input_split_total, 1u);
    EXPECT_EQ(run.entries.entry_count(), 2u);
}

TEST_F(archive_reader_test, a_count_of_0_with_a_directory_is_read_as_65536_entries) {
    name_archive(fixture_path("count_zero.zip"));
    ASSERT_EQ(read_archive(), code_ok) << message_text();
    // The end record says 0 while the directory holds 65536 entries: 65536 mod 65536 = 0. The
    // reader warns and keeps all entries.
    EXPECT_EQ(run.entries.entry_count(), 65536u);
    EXPECT_NE(message_text().find("expected 0 entries but found 65536"), std::string::npos);
    EXPECT_NE(message_text().find("Off by mod 64KB - assume archive from old zip, continuing ..."), std::string::npos);
}

TEST_F(archive_reader_test, an_empty_archive_has_no_entries_and_no_lookup_arrays) {
    name_archive(fixture_path("empty.zip"));
    ASSERT_EQ(read_archive(), code_ok);
    EXPECT_EQ(run.entries.entry_count(), 0u);
    // An empty archive leaves the lookup array empty, and any lookup fails.
    EXPECT_TRUE(run.entries.entries_by_name.empty());
    EXPECT_EQ(find_entry_by_name("anything"), nullptr);
}

TEST_F(archive_reader_test, data_in_front_needs_adjusting) {
    const auto manifest = read_manifest();
    name_archive(fixture_path("sfx.zip"));
    // Without adjust_sfx, data in front of the archive is a format error with a hint to try -F.
    EXPECT_EQ(read_archive(), code_form);
    EXPECT_NE(message_text().find("(try -F to attempt recovery)"), std::string::npos) << message_text();

    for (const std::string archive : {"sfx.zip", "sfx_zip64.zip"}) {
        SCOPED_TRACE(archive);
        fresh_run();
        name_archive(fixture_path(archive));
        // With adjust_sfx set, every header offset is moved by the 1031 bytes in front. Example:
        // an entry the manifest puts at 0 is expected at 1031.
        run.settings.adjust_sfx = true;
        ASSERT_EQ(read_archive(), code_ok) << message_text();
        EXPECT_NE(message_text().find("Zip entry offsets appear off by 1031 bytes - correcting..."),
                  std::string::npos);
        const auto &expected = manifest.at(archive == "sfx.zip" ? "deflated.zip" : "central_zip64.zip");
        ASSERT_EQ(run.entries.entry_count(), expected.size());
        size_t i = 0;
        for (const zip_entry &entry : run.entries.entry_list)
            EXPECT_EQ(entry.header_offset, expected[i++].header_offset + 1031);
        // The bytes in front are recorded as preamble_length.
        EXPECT_EQ(run.reader.preamble_length, 1031u);
    }
}

TEST_F(archive_reader_test, a_displaced_zip64_end_record_is_compensated_for_the_directory_only) {
    const auto manifest = read_manifest();
    const auto &expected = manifest.at("central_zip64.zip");
    name_archive(fixture_path("sfx_zip64.zip"));
    // Without -A the zip64 archive with data in front still reads, with a warning and a hint to
    // try -A.
    ASSERT_EQ(read_archive(), code_ok) << message_text();
    EXPECT_NE(message_text().find("Zip64 EOCDR not found where expected - compensating"), std::string::npos);
    EXPECT_NE(message_text().find("(try -A to adjust offsets)"), std::string::npos);
    ASSERT_EQ(run.entries.entry_count(), expected.size());
    // The directory is found, but header offsets stay as the manifest gives them, unshifted.
    EXPECT_EQ(run.entries.entry_list.back().header_offset, expected.back().header_offset);
    EXPECT_EQ(run.entries.entry_list.back().compressed_size, expected.back().compressed_size);
}

TEST_F(archive_reader_test, an_end_record_signature_in_the_comment_is_not_taken_for_the_end_record) {
    const auto manifest = read_manifest();
    // Each case names the archive, the manifest archive whose entries it should read as, whether
    // to adjust, and the comment's expected start.
    const struct {
        const char *archive;
        const char *entries_as_in;
        bool adjust;
        const char *comment;
    } cases[] = {
        {"comment_signature.zip", "deflated.zip", false, "see PK\x05\x06"},
        {"comment_signature_sfx.zip", "deflated.zip", true, "see PK\x05\x06"},
        {"comment_signature_zip64.zip", "central_zip64.zip", false, "see PK\x05\x06"},
        // No end record fits the file: the last one is read, as ever.
        {"trailing_bytes.zip", "deflated.zip", false, "the archive comment"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.archive);
        fresh_run();
        name_archive(fixture_path(c.archive));
        // The sfx case needs adjust_sfx because of its data in front.
        run.settings.adjust_sfx = c.adjust;
        ASSERT_EQ(read_archive(), code_ok) << message_text();
        const auto &expected = manifest.at(c.entries_as_in);
        ASSERT_EQ(run.entries.entry_count(), expected.size());
        EXPECT_EQ(run.entries.entry_list.front().stored_name, expected.front().name);
        // Only the comment's start is compared, since the archive's comment may go on past the
        // expected text.
        EXPECT_EQ(run.reader.archive_comment.substr(0, std::strlen(c.comment)), c.comment);
    }
}

TEST_F(archive_reader_test, a_missing_archive_is_an_error_only_when_it_must_be_read) {
    // The in-place read of a missing archive succeeds with archive_exists 0, since a new archive
    // can be written there.
    name_archive("/nonexistent/new.zip", true);
    EXPECT_EQ(read_archive(), code_ok);
    EXPECT_EQ(run.reader.archive_exists, 0);
    name_archive("/nonexistent/new.zip");
    // Reading it as input fails with code_open, in fix mode too, which also reports that no .zip
    // file was found.
    EXPECT_EQ(read_archive(), code_open);
    run.settings.fix_mode = archive_fix::fix;
    EXPECT_EQ(read_archive(), code_open);
    EXPECT_NE(message_text().find("No .zip file found"), std::string::npos);
}

// Splits: spanned.z01, spanned.z02, spanned.zip; the directory starts on
// the second split and runs on into the last one.
class split_reader_test : public reader_test {
protected:
    // Copies the named splits from the fixtures into the directory and returns the path of its
    // .zip split, so a test can choose which splits exist.
    std::string copy_splits(const std::string &directory, const std::vector<std::string> &names) {
        std::filesystem::create_directories(directory);
        for (const std::string &name : names)
            std::filesystem::copy_file(fixture_path("split/" + name), directory + "/" + name);
        return directory + "/spanned.zip";
    }
    // Scratch directory for the copies.
    scratch_dir scratch;
};

TEST_F(split_reader_test, reads_a_directory_that_spans_splits) {
    name_archive(fixture_path("split/spanned.zip"));
    ASSERT_EQ(read_archive(), code_ok) << message_text();
    EXPECT_EQ(run.reader.input_split_total, 3u);
    ASSERT_EQ(run.entries.entry_count(), 4u);
    std::vector<uint64_t> disks;
    for (const zip_entry &entry : run.entries.entry_list)
        disks.push_back(entry.disk_start);
    // Zero-based start splits: the first three entries begin on the first split, the last on the
    // second.
    EXPECT_EQ(disks, (std::vector<uint64_t>{0, 0, 0, 1}));
}

TEST_F(split_reader_test, refuses_what_splits_do_not_allow) {
    struct refusal {
        const char *archive;
        bool in_place;
        bool adjust;
        int code;
        const char *message;
    };
    // In order: an in-place update of a split archive, a split set whose name does not end in
    // .zip, and adjusting a split set.
    const refusal cases[] = {
        {"split/spanned.zip", true, false, code_parms, "cannot update a split archive (use --out option)"},
        {"split/notzip.arc", false, false, code_parms, "archive name must end in .zip for splits"},
        {"split/spanned.zip", false, true, code_form, "Adjusting split archives not yet supported"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        fresh_run();
        name_archive(fixture_path(cases[i].archive), cases[i].in_place);
        run.settings.adjust_sfx = cases[i].adjust;
        EXPECT_EQ(read_archive(), cases[i].code);
        EXPECT_NE(message_text().find(cases[i].message), std::string::npos) << message_text();
    }
    // Splitting the output in place is refused for a one-split archive too.
    fresh_run();
    name_archive(fixture_path("deflated.zip"), true);
    // Asking to split the output of an in-place update is refused as a parameter error.
    run.settings.split_mode = splitting::split;
    EXPECT_EQ(read_archive(), code_parms);
}

TEST_F(split_reader_test, a_missing_middle_split_is_looked_for_where_the_answer_says) {
    const std::string given = copy_splits(scratch.path("given"), {"spanned.zip"});
    copy_splits(scratch.path("all"), {"spanned.z01", "spanned.z02", "spanned.zip"});
    name_archive(given);
    // Only spanned.zip is in "given". The prompt answers, in order, are "c", the other directory
    // with a trailing slash, and an empty line.
    answer_prompts("c\n" + scratch.path("all") + "/\n\n");
    ASSERT_EQ(read_archive(), code_ok) << message_text();
    EXPECT_EQ(run.entries.entry_count(), 4u);
    const std::string text = message_text();
    EXPECT_NE(text.find("Could not find:\n  " + scratch.path("given") + "/spanned.z02\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Found:  " + scratch.path("all") + "/spanned.z02"), std::string::npos) << text;
    // After the read, in_path names the .zip in the directory where the missing split was found.
    EXPECT_EQ(*run.settings.in_path, scratch.path("all") + "/spanned.zip");
}

TEST_F(split_reader_test, a_closed_input_at_the_split_prompt_ends_the_read) {
    name_archive(copy_splits(scratch.path("given"), {"spanned.zip"}));
    // No answer at all: the prompt meets end of input and the read ends with code_abort.
    answer_prompts("");
    EXPECT_EQ(read_archive(), code_abort);
    EXPECT_NE(message_text().find("could not find split: "), std::string::npos);
}

TEST_F(split_reader_test, a_skipped_split_under_fix_keeps_the_other_entries) {
    name_archive(copy_splits(scratch.path("given"), {"spanned.zip"}));
    run.settings.fix_mode = archive_fix::fix;
    // Under fix mode the answer "s" skips the missing split. The read succeeds with fewer than the
    // 4 entries the end record expects, and says so.
    answer_prompts("s\n");
    ASSERT_EQ(read_archive(), code_ok) << message_text();
    EXPECT_NE(message_text().find("skipping disk 1 ..."), std::string::npos);
    EXPECT_NE(message_text().find("expected 4 entries but found"), std::string::npos);
    EXPECT_LT(run.entries.entry_count(), 4u);
}

}  // namespace
