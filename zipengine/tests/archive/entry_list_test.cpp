/*
 * Tests for the reader's entry-level helpers: the byte scan for the next PK signature, warnings
 * about odd central header values, and name lookups with reverse ordering. They also cover the
 * .zip suffix rule and reading Unix times from "UT" extra blocks. Most tests fill the fixture's
 * entry_list or settings directly rather than reading an archive. The scan test instead reads
 * small files written to a scratch directory.
 */
#include "archive/entry_list.h"
#include "archive/reader_support.h"
#include "names/zip_suffix.h"

#include <algorithm>

namespace {

class entry_list_test : public reader_test {};

TEST_F(entry_list_test, signature_scan) {
    struct scan_case {
        std::string bytes;
        bool found;
        std::string signature;
        uint64_t after;
    };
    // Each case gives the bytes, whether a signature is found, which one, and the position just
    // past it. "xxPK\x01\x02yy" ends at 6. "PK\x10\x01" is skipped, so the scan goes on to the
    // signature ending at 8.
    const scan_case cases[] = {
        {std::string("xxPK\x01\x02yy", 8), true, "PK\x01\x02", 6},
        {std::string("PPK\x03\x04", 5), true, "PK\x03\x04", 5},
        {std::string("PK\x10\x01PK\x05\x06", 8), true, "PK\x05\x06", 8},
        {std::string("PKPK\x07\x08", 6), true, "PK\x07\x08", 6},     // a P third starts anew
        {std::string("PK\x01PK\x05\x06", 7), true, "PK\x05\x06", 7}, // and fourth
        {std::string("PK\x01", 3), false, "", 0},
        {"", false, "", 0},
    };
    scratch_dir scratch;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        archive_input input;
        ASSERT_TRUE(input.open(scratch.write("s" + std::to_string(i), cases[i].bytes)));
        ASSERT_EQ(scan_to_next_signature(input), cases[i].found);
        // The last two inputs end before four signature bytes are seen, so nothing is found and
        // there is nothing more to check.
        if (!cases[i].found)
            continue;
        EXPECT_EQ(std::string(run.reader.signature_bytes.begin(), run.reader.signature_bytes.end()),
                  cases[i].signature);
        EXPECT_EQ(input.position(), cases[i].after);
    }
    archive_input input;
    // Two Zip64 end record signatures back to back; the scan stops after the first, at position 4.
    ASSERT_TRUE(input.open(scratch.write("z64", std::string("PK\x06\x06PK\x06\x06", 8))));
    ASSERT_TRUE(scan_to_next_signature(input));
    EXPECT_TRUE(sig_is_zip64_end_record());
    static const unsigned char zip64[4] = {'P', 'K', 6, 6}, local[4] = {'P', 'K', 3, 4};
    // stream_at_signature reads four bytes and compares them; on a mismatch the position has still
    // moved on, from 4 to 8.
    EXPECT_FALSE(stream_at_signature(input, local));
    EXPECT_EQ(input.position(), 8u);  // consumed all the same
    // Going back to 4 lets the second signature be read again, and this time it matches.
    ASSERT_TRUE(input.seek(4));
    EXPECT_TRUE(stream_at_signature(input, zip64));
}

TEST_F(entry_list_test, unusual_central_values_are_named) {
    struct unusual {
        void (*change)(zip_entry &);
        archive_fix fix;
        const char *warning;  // nullptr: none
    };
    // Each case changes one field of an ordinary entry (made by 0x031E, needs 20) and gives the
    // one warning expected. Flags 0x0808 (bits 3 and 11) raise none. In 0x1F1E the high byte 31 is
    // the system type and the low byte 30 reads as version 3.0.
    const unusual cases[] = {
        {[](zip_entry &) {}, archive_fix::none, nullptr},
        {[](zip_entry &e) { e.flags = 0x0808; }, archive_fix::none, nullptr},
        {[](zip_entry &e) { e.flags = 0x0010; }, archive_fix::none, "undefined bits used in flags = 0x0010: odd"},
        {[](zip_entry &e) { e.version_needed = 45; }, archive_fix::none, "needs unzip 4.5 on system type 0: odd"},
        {[](zip_entry &e) { e.version_made_by = 0x1F1E; }, archive_fix::none,
         "made by version 3.0 on system type 31: odd"},
        {[](zip_entry &e) { e.method = 9; }, archive_fix::none, "unknown compression method 9: odd"},
        {[](zip_entry &e) { e.disk_start = 2; }, archive_fix::none, "starts on disk 2: odd"},
        {[](zip_entry &e) { e.internal_attributes = 3; }, archive_fix::none, "unknown internal attributes = 0x0003: odd"},
        {[](zip_entry &e) { e.local_flags = 0x0010; }, archive_fix::fix_harder, "local flags = 0x0010, central = 0x0000: odd"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        fresh_run();
        // The local-versus-central flags case is the one run under fix_harder.
        run.settings.fix_mode = cases[i].fix;
        zip_entry entry;
        entry.version_made_by = 0x031E;
        entry.version_needed = 20;
        entry.display_name = "odd";
        cases[i].change(entry);
        warn_unusual_entry(entry);
        // A warning is printed with eight spaces of indent and ends with the entry's display name
        // after a colon.
        if (cases[i].warning == nullptr)
            EXPECT_EQ(message_text(), "");
        else
            EXPECT_EQ(message_text(), std::string("        zip warning: ") + cases[i].warning + "\n");
    }
}

TEST_F(entry_list_test, lookups_and_orders) {
    for (const char *name : {"b", "a", "c/d"}) {
        zip_entry entry;
        entry.stored_name = entry.external_name = name;
        run.entries.entry_list.push_back(entry);
    }
    // Only the last entry gets a unicode_name, so it is the only one that name can find.
    run.entries.entry_list.back().unicode_name = "\xc3\xb1";
    sort_entry_lookups();
    // After sort_entry_lookups, "a" resolves to the second entry in list order, the one pushed
    // second.
    EXPECT_EQ(find_entry_by_name("a"), &*std::next(run.entries.entry_list.begin()));
    EXPECT_EQ(find_entry_by_name("\xc3\xb1"), &run.entries.entry_list.back());
    run.settings.fix_mode = archive_fix::fix_harder;
    // Under fix_harder the same Unicode name no longer finds the entry.
    EXPECT_EQ(find_entry_by_name("\xc3\xb1"), nullptr);
    std::vector<const zip_entry *> reverse;
    for (const zip_entry &entry : run.entries.entry_list)
        reverse.push_back(&entry);
    // Sorting with cmp_entries_reverse puts names in descending order: "c/d" first and "a" last.
    std::sort(reverse.begin(), reverse.end(), [](auto a, auto b) { return cmp_entries_reverse(a, b) < 0; });
    EXPECT_EQ(reverse.front()->stored_name, "c/d");
    EXPECT_EQ(reverse.back()->stored_name, "a");
}

TEST_F(entry_list_test, archive_names_get_their_suffix) {
    // The suffix is added only when the last path component has no dot: "a.b" is kept, while the
    // dot in "dir.d" does not count.
    EXPECT_EQ(add_zip_suffix("a", zip_suffix_rule::add_when_missing), "a.zip");
    EXPECT_EQ(add_zip_suffix("a.b", zip_suffix_rule::add_when_missing), "a.b");
    EXPECT_EQ(add_zip_suffix("dir.d/a", zip_suffix_rule::add_when_missing), "dir.d/a.zip");
    EXPECT_EQ(add_zip_suffix("a", zip_suffix_rule::never), "a");
}

TEST_F(entry_list_test, unix_times_come_from_the_local_block_else_the_central_one) {
    // "UT": flags, then the modification and access times.
    const std::vector<unsigned char> local = {0x55, 0x54, 9, 0, 3, 1, 0, 0, 0, 2, 0, 0, 0};
    // The central block's length 5 holds the flags byte 1 (modification only) and one 4-byte time,
    // 7.
    const std::vector<unsigned char> central = {0x55, 0x54, 5, 0, 1, 7, 0, 0, 0};
    zip_entry entry;
    time_t access = 0, modification = 0, creation = 0;
    // With no extra fields the result is 0.
    EXPECT_EQ(get_entry_unix_mtime(entry, access, modification, creation), 0);
    entry.central_extra = central;
    EXPECT_EQ(get_entry_unix_mtime(entry, access, modification, creation), unix_time_modification);
    EXPECT_EQ(modification, 7);
    // Once a local block is present it is used instead. Its flags 3 give both times, modification
    // 1 and access 2.
    entry.local_extra = local;
    EXPECT_EQ(get_entry_unix_mtime(entry, access, modification, creation),
              unix_time_modification | unix_time_access);
    EXPECT_EQ(modification, 1);
    EXPECT_EQ(access, 2);
}

}  // namespace
