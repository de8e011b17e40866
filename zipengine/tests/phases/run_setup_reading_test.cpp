// The run set-up past the reading of the archive: corrections that let the
// run go on, the settings it leaves, the entries marked for copying, and
// the split size a split archive passes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "phases/run_setup_harness.h"

namespace {

struct going_on_case {
    std::vector<std::string> words;
    // Expected exit code: 0 when the set-up lets the run go on, 18 in exactly the rows that name
    // an -O output, since the a.zip they copy from is never created.
    int code;
    std::string text;  // in the log "run.log" when the words keep one, else in the messages
};

TEST(RunSetupReading, CorrectionsWarnAndTheRunGoesOn) {
    // -9 with -d draws only the missing-archive warning, not the ignored-options one that -0 and
    // -P do. In the -s rows, a later -s 0 cancels the split so -d is allowed, o.zi needs no .zip
    // ending without a split, and OUT.ZIP passes the .zip check in upper case; those rows reach
    // the missing a.zip instead of a split refusal.
    const going_on_case cases[] = {
        // Corrections warn and go on (the archive is new, so the run goes on).
        {{"-lf", "run", "-d", "-0", "a.zip", "f"}, 0, "zip warning: invalid option(s) used with -d; ignored.\n"},
        {{"-lf", "run", "-d", "-P", "pw", "a.zip", "f"}, 0, "zip warning: invalid option(s) used with -d; ignored.\n"},
        {{"-lf", "run", "-d", "-9", "a.zip", "f"}, 0, "zip warning: a.zip not found or empty\n"},
        {{"-lf", "run", "-U", "-r", "-O", "o.zip", "a.zip"}, 18,
         "zip warning: can't set method, move, recurse, or comments with copy mode.\n"},
        {{"-lf", "run", "-y", "-k", "a.zip", "f"}, 0, "zip warning: can't use -y with -k, -y ignored\n"},
        {{"-lf", "run", "-F", "-A", "-O", "o.zip", "a.zip"}, 18, "zip warning: can't use -F with -A, -F ignored\n"},
        {{"-lf", "run", "-FF", "-A", "-O", "o.zip", "a.zip"}, 18, "zip warning: can't use -FF with -A, -FF ignored\n"},
        {{"-lf", "run", "-T", "-", "f"}, 0, "zip warning: can't use -T on stdout, -T ignored\n"},
        // -s 0 means no splitting, also after another -s.
        {{"-s", "100k", "-s", "0", "-d", "a.zip", "f"}, 0, "a.zip not found or empty"},
        {{"-s", "100k", "-O", "OUT.ZIP", "a.zip"}, 18, "(a.zip)"},
        {{"-s", "0", "-d", "-O", "o.zi", "a.zip", "f"}, 18, "(a.zip)"},
        // The fix modes are announced before the archive is read.
        {{"-lf", "run", "-F", "-O", "o.zip", "a.zip"}, 18, "Fix archive (-F) - assume mostly intact archive\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const going_on_case &c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + joined(c.words));
        const scratch_dir dir;
        const setup_outcome outcome = set_up(dir, c.words);
        // A word equal to run is always the -lf argument in these rows, and -lf run writes
        // run.log, so the expected text is sought there; otherwise it is sought in the messages.
        const bool logged = std::find(c.words.begin(), c.words.end(), "run") != c.words.end();
        const std::string text = logged ? scratch_dir::read(dir.path("run.log")) : outcome.messages;
        EXPECT_EQ(outcome.code, c.code) << outcome.messages;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

// Same words as the -9 row above: the log must not say any option was ignored.
TEST(RunSetupReading, NoCorrectionWhereNothingIsIgnored) {
    const scratch_dir dir;
    const setup_outcome outcome = set_up(dir, {"-lf", "run", "-d", "-9", "a.zip", "f"});
    EXPECT_EQ(scratch_dir::read(dir.path("run.log")).find("ignored"), std::string::npos);
}

TEST(RunSetupReading, SettingsTheSetupLeaves) {
    struct row {
        std::vector<std::string> words;
        const char *state;
    };
    // Formats the settings the set-up leaves into one line, read by the probe after run_setup
    // returns; an unset suffix list prints none and the password shows only whether it is set.
    const auto describe = [] {
        const engine_settings &s = run.settings;
        return "action=" + std::to_string(static_cast<int>(s.run_action)) +
               " copy_all=" + std::to_string(run.setup.copy_all_entries) +
               " stdout=" + std::to_string(run.setup.archive_on_stdout) +
               " split=" + std::to_string(static_cast<int>(s.split_mode)) + ":" + std::to_string(s.split_size) +
               " suffixes=" + s.store_suffixes.value_or("none") + " dots=" + std::to_string(s.dot_size) +
               " password=" + (s.encryption_password ? "set" : "none");
    };
    // Without -n the default suffix list stays; -9 leaves none, as does -n given just a separator.
    // -v sets dots to 10485760, ten times 1048576; -s 64k gives 64 × 1024 = 65536, and a later -s
    // - turns splitting back off. -d gives action 0 where the others give 1 and drops the -P
    // password; - as the archive sets stdout.
    const row rows[] = {
        {{"a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=0:0 suffixes=.Z:.zip:.zoo:.arc:.lzh:.arj dots=0 password=none"},
        {{"-9", "-v", "a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=0:0 suffixes=none dots=10485760 password=none"},
        {{"-n", ";", "a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=0:0 suffixes=none dots=0 password=none"},
        {{"-n", ".gz", "-s", "64k", "a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=1:65536 suffixes=.gz dots=0 password=none"},
        {{"-s", "100k", "-s", "-", "a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=0:0 suffixes=.Z:.zip:.zoo:.arc:.lzh:.arj dots=0 password=none"},
        {{"-d", "-P", "pw", "a.zip", "f"}, "action=0 copy_all=0 stdout=0 split=0:0 suffixes=.Z:.zip:.zoo:.arc:.lzh:.arj dots=0 password=none"},
        {{"-", "f"}, "action=1 copy_all=0 stdout=1 split=0:0 suffixes=.Z:.zip:.zoo:.arc:.lzh:.arj dots=0 password=none"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + joined(rows[i].words));
        const scratch_dir dir;
        const setup_outcome outcome = set_up(dir, rows[i].words, describe);
        EXPECT_EQ(outcome.code, 0) << outcome.messages;
        EXPECT_EQ(outcome.state, rows[i].state);
    }
}

// Appends the low bytes of value, least significant first: value 0x1234 with bytes 2 appends 0x34
// then 0x12, the little-endian order the ZIP format uses.
void put_le(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An archive of two splits made by hand: a.z01 holds the one stored entry,
// a.zip the central directory and the end record.
void write_two_split_archive(const scratch_dir &dir) {
    const std::string name = "f.txt";
    const std::string data(70000, 'x');
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
    const uint32_t size = static_cast<uint32_t>(data.size());
    std::string first;
    put_le(first, 0x04034b50, 4);
    // Version needed 10, no flags, method 0 (stored) and zero time and date; the CRC and both
    // sizes follow, the sizes equal because the data is stored.
    put_le(first, 10, 2); put_le(first, 0, 2); put_le(first, 0, 2); put_le(first, 0, 4);
    put_le(first, crc, 4); put_le(first, size, 4); put_le(first, size, 4);
    // Name length 5 for f.txt and no extra field.
    put_le(first, 5, 2); put_le(first, 0, 2);
    first += name + data;
    dir.write("a.z01", first);
    std::string last;
    put_le(last, 0x02014b50, 4);
    put_le(last, 0x031e, 2); put_le(last, 10, 2); put_le(last, 0, 2); put_le(last, 0, 2); put_le(last, 0, 4);
    put_le(last, crc, 4); put_le(last, size, 4); put_le(last, size, 4);
    // Name length 5, zero extra and comment lengths, disk number 0 for the split where the entry
    // starts, which is a.z01, and zero internal attributes.
    put_le(last, 5, 2); put_le(last, 0, 2); put_le(last, 0, 2); put_le(last, 0, 2); put_le(last, 0, 2);
    // External attributes, then local header offset 0 within that first split.
    put_le(last, 0x81a40000, 4); put_le(last, 0, 4);
    last += name;
    // Measured before the end record is appended, so it covers only the 46-byte central header
    // plus the 5-byte name: 51 bytes.
    const uint32_t directory_size = static_cast<uint32_t>(last.size());
    put_le(last, 0x06054b50, 4);
    // This disk and the directory's disk are both 1, with one entry on this disk and one in total,
    // so a.zip reads as the second split; the directory offset 0 counts within a.zip.
    put_le(last, 1, 2); put_le(last, 1, 2); put_le(last, 1, 2); put_le(last, 1, 2);
    put_le(last, directory_size, 4); put_le(last, 0, 4); put_le(last, 0, 2);
    dir.write("a.zip", last);
}

TEST(RunSetupReading, SplitInputGivesItsSplitSizeUnlessTheCommandLineSaysOtherwise) {
    // Reports split mode and size and the number of entries read, as they stand after the set-up.
    const auto split_state = [] {
        return std::to_string(static_cast<int>(run.settings.split_mode)) + ":" +
               std::to_string(run.settings.split_size) + " entries=" + std::to_string(run.entries.entry_count());
    };
    struct row {
        std::vector<std::string> words;
        const char *state;
        const char *message;
    };
    // The first split is 70035 bytes: a 30-byte header, the name, the data.
    const row rows[] = {
        {{"-sv", "-O", "b.zip", "a.zip"}, "1:70035 entries=1", "splitsize = 70035\n"},
        {{"-s", "0", "-O", "b.zip", "a.zip"}, "0:0 entries=1", ""},
        {{"-s", "64k", "-O", "b.zip", "a.zip"}, "1:65536 entries=1", ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + joined(rows[i].words));
        const scratch_dir dir;
        write_two_split_archive(dir);
        const setup_outcome outcome = set_up(dir, rows[i].words, split_state);
        EXPECT_EQ(outcome.code, 0) << outcome.messages;
        EXPECT_EQ(outcome.state, rows[i].state);
        // An empty message means the row checks no message.
        if (*rows[i].message) {
            EXPECT_NE(outcome.messages.find(rows[i].message), std::string::npos) << outcome.messages;
        }
    }
}

// Without a.z01 the first split cannot be examined; the only output is the indented warning, with
// no zip error line after it, and the code is 18.
TEST(RunSetupReading, MissingFirstSplitEndsTheRunWithCode18AndNoReport) {
    const scratch_dir dir;
    write_two_split_archive(dir);
    std::filesystem::remove(dir.path("a.z01"));
    const setup_outcome outcome = set_up(dir, {"-O", "b.zip", "a.zip"});
    EXPECT_EQ(outcome.code, 18);
    EXPECT_EQ(outcome.messages, "        zip warning: Could not get info for input split: a.z01\n");
}

// A one-split archive of empty stored entries with the names given.
void write_archive(const scratch_dir &dir, const std::vector<std::string> &names) {
    std::string zip;
    std::vector<uint32_t> offsets;
    for (const std::string &name : names) {
        // Each entry's offset is recorded before its local header is written, for its central
        // header to point back to.
        offsets.push_back(static_cast<uint32_t>(zip.size()));
        put_le(zip, 0x04034b50, 4);
        put_le(zip, 10, 2); put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 0, 4);
        put_le(zip, 0, 4); put_le(zip, 0, 4); put_le(zip, 0, 4);
        put_le(zip, static_cast<uint32_t>(name.size()), 2); put_le(zip, 0, 2);
        zip += name;
    }
    // For main.c, main.h and src/x.c the local parts are 36, 36 and 37 bytes (30-byte header plus
    // name), so the directory starts at 109.
    const uint32_t directory_offset = static_cast<uint32_t>(zip.size());
    for (size_t i = 0; i < names.size(); ++i) {
        put_le(zip, 0x02014b50, 4);
        put_le(zip, 0x031e, 2); put_le(zip, 10, 2); put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 0, 4);
        put_le(zip, 0, 4); put_le(zip, 0, 4); put_le(zip, 0, 4);
        put_le(zip, static_cast<uint32_t>(names[i].size()), 2);
        put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 0, 2);
        put_le(zip, 0x81a40000, 4); put_le(zip, offsets[i], 4);
        zip += names[i];
    }
    // Central headers are 46 bytes plus the name: 52 + 52 + 53 = 157 for the three names used
    // below.
    const uint32_t directory_size = static_cast<uint32_t>(zip.size()) - directory_offset;
    const uint32_t count = static_cast<uint32_t>(names.size());
    put_le(zip, 0x06054b50, 4);
    // One split: this disk and the directory's disk are 0, and the count is written both as this
    // disk's count and as the total.
    put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, count, 2); put_le(zip, count, 2);
    put_le(zip, directory_size, 4); put_le(zip, directory_offset, 4); put_le(zip, 0, 2);
    dir.write("a.zip", zip);
}

TEST(RunSetupReading, OutWithoutNamesCopiesTheEntriesThePatternsSelect) {
    // Lists the stored names of entries marked act after the set-up, with the action and copy_all.
    const auto marked = [] {
        std::string out;
        for (const zip_entry &entry : run.entries.entry_list)
            if (entry.mark == entry_mark::act) out += (out.empty() ? "" : " ") + entry.stored_name;
        return "action=" + std::to_string(static_cast<int>(run.settings.run_action)) +
               " copy_all=" + std::to_string(run.setup.copy_all_entries) + " marked=" + out;
    };
    // -O with only the archive copies (action 4, copy_all) and marks every entry; -i and -x narrow
    // the marks by pattern; naming a file instead gives action 1, no copy_all and no entry marked
    // by the set-up.
    const std::pair<std::vector<std::string>, const char *> rows[] = {
        {{"-O", "b.zip", "a.zip"}, "action=4 copy_all=1 marked=main.c main.h src/x.c"},
        {{"-O", "b.zip", "a.zip", "-i", "*.c"}, "action=4 copy_all=1 marked=main.c src/x.c"},
        {{"-O", "b.zip", "a.zip", "-x", "src/*"}, "action=4 copy_all=1 marked=main.c main.h"},
        {{"-O", "b.zip", "a.zip", "main.c"}, "action=1 copy_all=0 marked="},
    };
    for (const auto &[words, expected] : rows) {
        SCOPED_TRACE(joined(words));
        const scratch_dir dir;
        write_archive(dir, {"main.c", "main.h", "src/x.c"});
        const setup_outcome outcome = set_up(dir, words, marked);
        EXPECT_EQ(outcome.code, 0) << outcome.messages;
        EXPECT_EQ(outcome.state, expected);
    }
}

// -sf on a missing archive ends the set-up with 18 and names the archive in the message.
TEST(RunSetupReading, ListingAMissingArchiveEndsWithCode18) {
    const scratch_dir dir;
    const setup_outcome outcome = set_up(dir, {"-sf", "a.zip"});
    EXPECT_EQ(outcome.code, 18);
    EXPECT_NE(outcome.messages.find("(a.zip)"), std::string::npos) << outcome.messages;
}

}  // namespace
