#include "archive/kept_entries.h"

#include "archive/entry_copy.h"
#include "archive/reader_support.h"
#include "archive/record_output.h"
#include "archive/test_archive.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// How the entries are copied: one by one through the buffered copy, as
// kept entries (runs of them in one kernel copy), or as kept entries into
// an output the kernel refuses to copy into (opened for appending).
enum class copy_way { one_by_one, kept, kept_refused };

// What a copy leaves: the output, the central entries as the central
// directory will write them, the writer's counts and the messages.
struct copy_outcome {
    std::string bytes;
    std::string entries;
    uint64_t output_offset = 0;
    uint64_t split_bytes_written = 0;
    std::string messages;
};

std::string hex(const std::vector<unsigned char> &bytes) {
    std::ostringstream text;
    for (unsigned char byte : bytes)
        text << std::hex << static_cast<int>(byte) << ' ';
    return text.str();
}

class kept_entries_test : public reader_test {
protected:
    copy_outcome copy(const std::string &archive, copy_way way) {
        fresh_run();
        name_archive(archive);
        copy_outcome outcome;
        EXPECT_EQ(read_archive(), code_ok) << message_text();
        const std::string out = scratch.path("out.zip");
        std::remove(out.c_str());
        run.output.temp_archive_stream =
            make_shared_stream(std::fopen(out.c_str(), way == copy_way::kept_refused ? "ab" : "wb"));
        if (way == copy_way::one_by_one) {
            run.output.kernel_copy_refused = true;
            for (zip_entry &entry : run.entries.entry_list)
                EXPECT_EQ(zipcopy(entry), code_ok) << entry.stored_name << "\n" << message_text();
        } else {
            std::vector<zip_entry *> entries;
            for (zip_entry &entry : run.entries.entry_list)
                entries.push_back(&entry);
            zip_entry *failed = nullptr;
            EXPECT_EQ(copy_kept_entries(entries, failed), code_ok) << message_text();
            EXPECT_EQ(failed, nullptr);
        }
        EXPECT_EQ(run.output.kernel_copy_refused, way != copy_way::kept) << "the kernel copied (or not) unexpectedly";
        std::ostringstream entries;
        for (const zip_entry &entry : run.entries.entry_list)
            entries << entry.stored_name << ' ' << entry.disk_start << ' ' << entry.header_offset << ' '
                    << entry.flags << ' ' << entry.local_flags << ' ' << entry.utf8_name.value_or("-") << ' '
                    << hex(entry.central_extra) << '\n';
        outcome.entries = entries.str();
        outcome.output_offset = run.output.output_offset();
        outcome.split_bytes_written = run.output.split_bytes_written;
        outcome.messages = message_text();
        run.output.local_header_split_stream.reset();
        run.output.temp_archive_stream.reset();
        run.reader.input_archive_stream.close();
        outcome.bytes = scratch_dir::read(out);
        return outcome;
    }
    scratch_dir scratch;
};

// Whichever way the entries go, the new archive and its directory come out
// the same, byte for byte.
TEST_F(kept_entries_test, kernel_copies_of_kept_entries_equal_the_buffered_copy) {
    for (const char *name : {"stored.zip", "deflated.zip", "descriptor.zip", "mixed.zip", "zip64_local.zip",
                             "central_zip64.zip", "unicode_path.zip", "encrypted.zip", "bsdtar.zip",
                             "many.zip"}) {
        SCOPED_TRACE(name);
        const copy_outcome reference = copy(fixture_path(name), copy_way::one_by_one);
        ASSERT_FALSE(reference.bytes.empty());
        for (copy_way way : {copy_way::kept, copy_way::kept_refused}) {
            SCOPED_TRACE(static_cast<int>(way));
            const copy_outcome outcome = copy(fixture_path(name), way);
            EXPECT_TRUE(outcome.bytes == reference.bytes) << outcome.bytes.size() << " " << reference.bytes.size();
            EXPECT_EQ(outcome.entries, reference.entries);
            EXPECT_EQ(outcome.output_offset, reference.output_offset);
            EXPECT_EQ(outcome.split_bytes_written, reference.split_bytes_written);
            EXPECT_EQ(outcome.messages, reference.messages);
        }
    }
}

// Only a header the copy writes exactly as it lies, with no descriptor to
// follow the data, lets the entry go as it lies.
TEST_F(kept_entries_test, an_entry_is_copied_as_it_lies_only_when_its_header_stays_the_same) {
    struct verbatim_case {
        const char *archive;
        const char *prefix;  // -pp
        std::vector<bool> verbatim;
    };
    const verbatim_case cases[] = {
        {"stored.zip", nullptr, {true, true, true, true}},
        {"stored.zip", "pre/", {false, false, false, false}},
        {"descriptor.zip", nullptr, {false, false, false, false}},
        // A gap after 2.txt; 3.bin has a descriptor; 4.txt's header names
        // another version than its central one, which the copy keeps; the
        // last header is longer than the first read of a header.
        {"mixed.zip", nullptr, {true, true, true, false, true, true, true}},
    };
    for (const verbatim_case &row : cases) {
        SCOPED_TRACE(std::string(row.archive) + " " + (row.prefix ? row.prefix : ""));
        fresh_run();
        name_archive(fixture_path(row.archive));
        ASSERT_EQ(read_archive(), code_ok);
        if (row.prefix)
            run.settings.path_prefix = row.prefix;
        std::vector<bool> verbatim;
        for (zip_entry &entry : run.entries.entry_list) {
            // Read from the stream and at the header's offset alike.
            zip_entry same = entry;
            entry_copy_plan plan, read_at_offset;
            ASSERT_EQ(plan_entry_copy(entry, plan), code_ok);
            ASSERT_EQ(plan_entry_copy(same, read_at_offset, header_reading::at_offset), code_ok);
            EXPECT_EQ(read_at_offset.old_header, plan.old_header);
            bool zip64 = true;
            verbatim.push_back(plan_copies_verbatim(entry, plan, zip64, 0));
            EXPECT_FALSE(zip64);
        }
        EXPECT_EQ(verbatim, row.verbatim);
    }
}

// Old entries copied into an output that stands just below 4 GiB (a
// sparse file: the hole costs no disk) move past it: their central headers
// reach them through Zip64 fields and need version 4.5, and their local
// headers say so too, so that a later update, which reads the local header
// of an entry it replaces (read_local_header), finds the headers agreeing.
TEST_F(kept_entries_test, entries_copied_past_4_GiB_name_one_version_in_both_headers) {
    constexpr uint64_t start = 0xFFFFFFFFull - 50;  // the first two headers still below
    std::vector<std::string> tails;  // what each way wrote after the hole
    for (copy_way way : {copy_way::one_by_one, copy_way::kept}) {
        SCOPED_TRACE(static_cast<int>(way));
        fresh_run();
        name_archive(fixture_path("stored.zip"));
        ASSERT_EQ(read_archive(), code_ok) << message_text();
        const std::string out = scratch.path("past.zip");
        FILE *stream = std::fopen(out.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(fseeko(stream, static_cast<off_t>(start), SEEK_SET), 0);
        run.output.temp_archive_stream = make_shared_stream(stream);
        run.output.start_at(start);
        std::vector<zip_entry *> entries;
        for (zip_entry &entry : run.entries.entry_list)
            entries.push_back(&entry);
        if (way == copy_way::one_by_one) {
            run.output.kernel_copy_refused = true;
            for (zip_entry *entry : entries)
                ASSERT_EQ(zipcopy(*entry), code_ok) << message_text();
        } else {
            zip_entry *failed = nullptr;
            ASSERT_EQ(copy_kept_entries(entries, failed), code_ok) << message_text();
        }
        EXPECT_LE(entries[1]->header_offset, 0xFFFFFFFFull);
        EXPECT_GT(entries[2]->header_offset, 0xFFFFFFFFull);
        const uint64_t directory = run.output.output_offset();
        for (zip_entry *entry : entries)
            ASSERT_EQ(write_central_header(*entry), 0);
        ASSERT_EQ(write_end_records(entries.size(), run.output.output_offset() - directory, directory, ""), 0);
        run.output.temp_archive_stream.reset();
        run.reader.input_archive_stream.close();

        fresh_run();
        name_archive(out);
        ASSERT_EQ(read_archive(), code_ok) << message_text();
        for (const zip_entry &entry : run.entries.entry_list) {
            zip_entry local;
            ASSERT_EQ(read_local_header(local, entry), code_ok);
            EXPECT_EQ(entry.version_needed, entry.header_offset > 0xFFFFFFFFull ? 45 : 20) << entry.stored_name;
            EXPECT_EQ(local.version_needed, entry.version_needed) << entry.stored_name;
        }
        EXPECT_EQ(message_text().find("does not match CD"), std::string::npos) << message_text();
        run.reader.input_archive_stream.close();
        // 7-Zip looks for an archive behind no more than a few megabytes
        // of preamble, and this one stands behind 4 GiB of hole.
        EXPECT_EQ(check_archives({out}, "", true, false), "");
        std::ifstream written(out, std::ios::binary);
        written.seekg(static_cast<std::streamoff>(start));
        tails.emplace_back(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
        std::filesystem::remove(out);
    }
    EXPECT_TRUE(tails[0] == tails[1]) << "the kernel's copy wrote other bytes than the buffered one";
}

// A failure names the entry it happened on; the entries before it are in
// the new archive.
TEST_F(kept_entries_test, a_failure_names_its_entry) {
    fresh_run();
    name_archive(fixture_path("stored.zip"));
    ASSERT_EQ(read_archive(), code_ok);
    run.output.temp_archive_stream = make_shared_stream(std::fopen(scratch.path("out.zip").c_str(), "wb"));
    std::vector<zip_entry *> entries;
    for (zip_entry &entry : run.entries.entry_list)
        entries.push_back(&entry);
    // The third entry's local header is not where the directory says.
    entries[2]->header_offset += 3;
    zip_entry *failed = nullptr;
    EXPECT_EQ(copy_kept_entries(entries, failed), code_form);
    EXPECT_EQ(failed, entries[2]);
    EXPECT_EQ(run.output.split_bytes_written, 75u) << "the first two entries were not written";
    run.output.temp_archive_stream.reset();
    run.reader.input_archive_stream.close();
    EXPECT_EQ(scratch_dir::read(scratch.path("out.zip")), scratch_dir::read(fixture_path("stored.zip")).substr(0, 75));
}

}  // namespace
