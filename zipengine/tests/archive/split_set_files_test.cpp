/*
 * Checks that recorded_split_count reads how many splits an archive was written as from its end
 * record, or from the Zip64 locator just before a marked record, and that recorded_earlier_splits
 * names the earlier splits after the last one. Each archive is built here byte by byte and written
 * into a scratch directory.
 */
#include "archive/split_set_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace {

// Encodes value in the given number of bytes, low byte first; le(0x0102, 2) gives the bytes 0x02,
// 0x01.
std::string le(uint64_t value, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
    return out;
}

// An end record with an empty directory at offset 0 on the split it names.
std::string end_record(uint16_t this_split, const std::string &comment = "") {
    // Signature, this split and the directory's split (both this_split), two entry counts of 0,
    // directory size 0, offset 0, then the comment's length and the comment.
    return "PK\x05\x06" + le(this_split, 2) + le(this_split, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
           le(comment.size(), 2) + comment;
}

// Signature, the directory end's split 0 and offset 0, then the total number of splits.
std::string zip64_locator(uint32_t total) { return "PK\x06\x07" + le(0, 4) + le(0, 8) + le(total, 4); }

TEST(split_set_files, the_end_record_counts_the_splits) {
    scratch_dir dir;
    // Filler bytes ahead of the records, so that a record never starts at the file's first byte.
    const std::string data(300, 'd');
    struct count_case {
        const char *what;
        std::string contents;
        uint64_t count;
    } cases[] = {
        {"an archive of one file", data + end_record(0), 1},
        {"the last of three splits", data + end_record(2, "a comment"), 3},
        {"a Zip64 locator counts for a marked record", data + zip64_locator(5) + end_record(0xFFFF), 5},
        {"more splits than can be named", data + zip64_locator(200000) + end_record(0xFFFF), 99999},
        // The comment's record does not reach the end: the one before is the archive's.
        {"a record inside the comment", data + end_record(2, end_record(7, "xx") + "more"), 3},
        {"no end record", data, 0},
        {"shorter than a record", "PK\x05\x06", 0},
    };
    // Every case overwrites the same a.zip, so each one reads only its own bytes.
    for (const count_case &c : cases)
        EXPECT_EQ(recorded_split_count(dir.write("a.zip", c.contents)), c.count) << c.what;
    // A directory and a path that does not exist both count as no archive, 0.
    std::filesystem::create_directory(dir.path("dir.zip"));
    EXPECT_EQ(recorded_split_count(dir.path("dir.zip")), 0u);
    EXPECT_EQ(recorded_split_count(dir.path("missing.zip")), 0u);
}

TEST(split_set_files, the_earlier_splits_are_named_after_the_last) {
    scratch_dir dir;
    const std::string last = dir.write("set.zip", end_record(2));
    // end_record(2) names itself split 2 of 0-based splits, so the set has three and two earlier
    // ones: .z01 and .z02 beside the last.
    EXPECT_EQ(recorded_earlier_splits(last), (std::vector<std::string>{dir.path("set.z01"), dir.path("set.z02")}));
    // A record on split 0 is a single-file archive, so there is nothing earlier.
    EXPECT_TRUE(recorded_earlier_splits(dir.write("one.zip", end_record(0))).empty());
    EXPECT_TRUE(recorded_earlier_splits(dir.path("missing.zip")).empty());
}

}  // namespace
