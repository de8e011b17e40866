/*
 * Tests that the Unix extra-field blocks of an entry are built from a file's status on disk. Small
 * helpers rebuild the expected bytes on their own: little-endian 16- and 32-bit values are joined
 * into tagged fields. Each test then compares the entry's local and central blocks with those
 * bytes. The timestamp field carries both times in the local block but only the modification time
 * in the central block, while the id field is the same in both. Tests set real times and ownership
 * on scratch files, so the chown step needs the process to be allowed to change owners.
 */
#include "format/extra_fields_unix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "support/scratch_dir.h"

namespace {

// Low byte first, and only the low 16 bits of v survive: le16(9) gives {9, 0}.
std::vector<unsigned char> le16(unsigned v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}
// le32(0x5F5E1000) gives {0x00, 0x10, 0x5E, 0x5F}, the byte order every ZIP field uses.
std::vector<unsigned char> le32(uint32_t v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}
// Concatenates the parts in argument order; an empty list gives an empty vector.
std::vector<unsigned char> join(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> out;
    for (const auto &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The fields as an independent reader expects them, from the file's status.
std::vector<unsigned char> timestamp_local(const struct stat &s) {
    // Tag "UT" and data length 9, which is 1 flag byte plus two 4-byte times, modification first;
    // 13 bytes in all. The casts keep only the low 32 bits of each time.
    return join({{'U', 'T'}, le16(9), {3}, le32(static_cast<uint32_t>(s.st_mtime)),
                 le32(static_cast<uint32_t>(s.st_atime))});
}
// Same flag byte as the local field, but only the modification time follows, so the data length is
// 5 and the whole field is 9 bytes.
std::vector<unsigned char> timestamp_central(const struct stat &s) {
    return join({{'U', 'T'}, le16(5), {3}, le32(static_cast<uint32_t>(s.st_mtime))});
}
// Tag "ux" and length 11: version 1, a uid size of 4 and the uid, then a gid size of 4 and the
// gid; 15 bytes in all.
std::vector<unsigned char> unix_ids(const struct stat &s) {
    return join({{'u', 'x'}, le16(11), {1, 4}, le32(s.st_uid), {4}, le32(s.st_gid)});
}

class ExtraFields : public ::testing::Test {
protected:
    scratch_dir dir;
};

TEST_F(ExtraFields, TimestampAndIdsOfARealFile) {
    std::string file = dir.write("f", "data");
    // Distinct times and ids, so a swapped field shows.
    struct timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    // times[0] is the access time and times[1] the modification time, so atime is 1500000000 and
    // mtime is 1600000000.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);

    zip_entry entry;
    entry.disk_name = file;
    ASSERT_EQ(set_extra_field(entry, symlinks::follow), 0);
    // The comparison is bytewise, so the order matters: timestamp first, then ids.
    EXPECT_EQ(entry.local_extra, join({timestamp_local(status), unix_ids(status)}));
    EXPECT_EQ(entry.central_extra, join({timestamp_central(status), unix_ids(status)}));
    // The local block is 13 + 15 = 28 bytes; the central block is 9 + 15 = 24.
    EXPECT_EQ(entry.local_extra.size(), 28u);
    EXPECT_EQ(entry.central_extra.size(), 24u);
    // Byte 5 follows the tag (2 bytes), length (2) and flag (1), so bytes 5..8 are the first time.
    // Low byte 0x00 and high byte 0x5F match mtime and not atime, which shows the times are not
    // swapped.
    EXPECT_EQ(entry.local_extra[5], 0x00);  // 1600000000 = 0x5F5E1000
    EXPECT_EQ(entry.local_extra[8], 0x5F);
}

TEST_F(ExtraFields, DirectoryWithTrailingSlash) {
    std::string sub = dir.path("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    struct stat status {};
    ASSERT_EQ(stat(sub.c_str(), &status), 0);
    zip_entry entry;
    // A name ending in "/" still yields the same fields as a stat of the directory itself.
    entry.disk_name = sub + "/";
    ASSERT_EQ(set_extra_field(entry, symlinks::follow), 0);
    EXPECT_EQ(entry.central_extra, join({timestamp_central(status), unix_ids(status)}));
}

TEST_F(ExtraFields, LinkItselfWithStoreSymlinks) {
    std::string target = dir.write("target", "x");
    struct timespec target_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), target_times, 0), 0);
    std::string link = dir.path("link");
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    struct timespec link_times[2] = {{1700000000, 0}, {1700000000, 0}};
    // AT_SYMLINK_NOFOLLOW gives the link its own times, unlike the target's 1000000000.
    ASSERT_EQ(utimensat(AT_FDCWD, link.c_str(), link_times, AT_SYMLINK_NOFOLLOW), 0);

    zip_entry entry;
    entry.disk_name = link;
    ASSERT_EQ(set_extra_field(entry, symlinks::follow), 0);
    // Central bytes 5..8 are the modification time, reassembled little-endian. The top byte is
    // cast to uint32_t before the 24-bit shift.
    EXPECT_EQ(entry.central_extra[5] | entry.central_extra[6] << 8 | entry.central_extra[7] << 16 |
                  static_cast<uint32_t>(entry.central_extra[8]) << 24,
              1000000000u);
    // The same entry is reused, so this call must replace both blocks rather than add to them.
    ASSERT_EQ(set_extra_field(entry, symlinks::examine), 0);
    EXPECT_EQ(entry.central_extra[5] | entry.central_extra[6] << 8 | entry.central_extra[7] << 16 |
                  static_cast<uint32_t>(entry.central_extra[8]) << 24,
              1700000000u);
    EXPECT_EQ(entry.central_extra.size(), 24u);  // replaced, not appended twice
}

TEST_F(ExtraFields, MissingFileGivesOpenErrorAndNoFields) {
    zip_entry entry;
    entry.disk_name = dir.path("missing");
    // A missing path returns 18 and leaves both blocks empty.
    EXPECT_EQ(set_extra_field(entry, symlinks::follow), 18);
    EXPECT_TRUE(entry.local_extra.empty());
    EXPECT_TRUE(entry.central_extra.empty());
    EXPECT_EQ(entry.local_extra.size(), 0u);
}

TEST_F(ExtraFields, UnixIdsAppendToBothBlocks) {
    zip_entry entry;
    // Pre-filled blocks show that the ids are appended after existing bytes: 2 + 15 = 17 and 1 +
    // 15 = 16. The uid and gid have distinct bytes, so a wrong byte order would show.
    entry.local_extra = {1, 2};
    entry.central_extra = {3};
    struct stat status {};
    status.st_uid = 0x01020304;
    status.st_gid = 0xA0B0C0D0;
    ASSERT_EQ(add_unix_ids_extra(entry, status), 0);
    EXPECT_EQ(entry.local_extra, join({{1, 2}, unix_ids(status)}));
    EXPECT_EQ(entry.central_extra, join({{3}, unix_ids(status)}));
    EXPECT_EQ(entry.local_extra.size(), 17u);
    EXPECT_EQ(entry.central_extra.size(), 16u);
}

}  // namespace
