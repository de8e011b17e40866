// The run's record writers: -fz archives on every path the peers must
// read, and the Unicode Path readers under each -UN setting.
#include "archive/record_output.h"
#include "format/extra_fields.h"
#include "frame/run_exit.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"
#include "test_archive.h"
#include "zip_records.h"

#include <gtest/gtest.h>

namespace {

// Unlike reader_test, fresh_run here keeps the same messages stream, so tests that compare
// messages must empty it themselves.
class RecordOutput : public message_capture_test {
protected:
    void TearDown() override {
        run = run_state{};
        message_capture_test::TearDown();
    }
    void fresh_run() {
        run = run_state{};
        run.frame.message_stream = messages;
    }
    scratch_dir dir;
};

// The file passes only if it holds both the Zip64 end record signature (PK 6 6) and the Zip64 end
// locator signature (PK 6 7), found anywhere in its bytes.
bool has_zip64_end_record(const std::string &path) {
    const std::string bytes = scratch_dir::read(path);
    return bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos &&
           bytes.find(std::string("PK\x06\x07", 4)) != std::string::npos;
}

}  // namespace

// With -fz the end record's directory offset reads 0xFFFFFFFF: the Zip64
// end record must be there on every path, also when no header is rewritten.
TEST_F(RecordOutput, FzArchivesCarryTheZip64EndRecordOnEveryPath) {
    struct row {
        const char *name;
        bool descriptors;  // copy-only, -fd and standard-output runs write no header twice
        splitting split;
    } rows[] = {
        {"rewritten.zip", false, splitting::none},
        {"described.zip", true, splitting::none},
        {"split.zip", true, splitting::split},
    };
    std::vector<std::string> single;
    for (const row &r : rows) {
        fresh_run();
        run.settings.zip64_mode = zip64_records::always;
        run.settings.split_mode = r.split;
        // Unsplit rows get a split size of 0; the split row uses 70000.
        run.settings.split_size = r.split == splitting::none ? 0 : 70000;
        const std::string path = dir.path(r.name);
        write_test_archive(path, {{"a", "first", r.descriptors}, {"b", std::string(100000, 'b'), r.descriptors}});
        EXPECT_TRUE(has_zip64_end_record(path)) << r.name;
        // Unsplit archives are gathered and checked together at the end, while the split archive
        // is checked on its own with false as the third argument.
        if (r.split == splitting::none)
            single.push_back(path);
        else
            EXPECT_EQ(check_archives({path}, "", false), "");
    }
    EXPECT_EQ(check_archives(single), "");
}

// An entry named "-" comes from standard input: it needs only version 2.0 but keeps a Zip64 field
// in its local extra, and no Zip64 end record is written.
TEST_F(RecordOutput, AnEntryFromStandardInputKeepsItsReservedZip64Field) {
    const std::string path = dir.path("stdin.zip");
    std::vector<zip_entry> entries = write_test_archive(path, {{"-", "from a pipe"}});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version_needed, 20);
    EXPECT_TRUE(find_extra_field(zip_records::extra_tag::zip64, entries[0].local_extra));
    EXPECT_FALSE(has_zip64_end_record(path));
    EXPECT_EQ(check_archives({path}), "");
}

TEST_F(RecordOutput, UnicodePathReadersFollowTheMismatchSetting) {
    zip_entry entry;
    entry.stored_name = "name";
    // The Unicode Path field is made for "other name" while the stored name is "name", so each row
    // below meets a mismatch.
    entry.local_extra = make_unicode_path_field("other name", "\xc3\xa9");
    struct row {
        unicode_mismatch_action action;
        int code;
        const char *text;
    } rows[] = {
        {unicode_mismatch_action::warn, 0, "        zip warning: Unicode does not match path - ignoring Unicode: name\n"},
        {unicode_mismatch_action::ignore, 0, ""},
        {unicode_mismatch_action::no_unicode, 0, ""},
        {unicode_mismatch_action::quit, code_form,
         "        zip warning: Unicode does not match path:  name\n"
         "                     Likely entry name changed but Unicode not updated\n"
         "                     Use -UN=i to ignore errors or n for no Unicode paths\n"
         "\nzip error: Zip file structure invalid (Unicode path error)\n"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        fresh_run();
        // The file is rewound and truncated so that message_text holds only this row's output.
        rewind(messages);
        ASSERT_EQ(ftruncate(fileno(messages), 0), 0);
        run.settings.unicode_mismatch = rows[i].action;
        int code = 0;
        try {
            read_local_unicode_path(entry);
        } catch (const run_exit &end) {
            code = end.code;
        }
        EXPECT_EQ(code, rows[i].code) << "case " << i;
        EXPECT_EQ(message_text(), rows[i].text) << "case " << i;
        // In every row, even warn and ignore, the mismatched field leaves utf8_name unset.
        EXPECT_FALSE(entry.utf8_name) << "case " << i;
    }
    fresh_run();
    rewind(messages);
    ASSERT_EQ(ftruncate(fileno(messages), 0), 0);
    // The central field is made for the stored name itself, so it is accepted and utf8_name takes
    // its UTF-8 text.
    entry.central_extra = make_unicode_path_field("name", "\xc3\xa9");
    read_central_unicode_path(entry);
    EXPECT_EQ(entry.utf8_name, "\xc3\xa9");
    // Byte 4 follows the two-byte tag and two-byte size, so it is the field's version byte;
    // version 2 makes the reader warn, skip the field, and clear the utf8_name set just before.
    entry.central_extra[4] = 2;  // a newer version
    read_central_unicode_path(entry);
    EXPECT_FALSE(entry.utf8_name);
    EXPECT_EQ(message_text(), "        zip warning: Unicode Path Extra Field version > 1 - skipping\n");
}
