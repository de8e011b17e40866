/*
 * Tests for the file identity helpers. same_file and identity_of_path decide whether two paths
 * name one file; they follow symbolic links unless symlinks::examine asks for the link itself.
 * identity_of_regular_file gives an identity only for an open descriptor of a regular file.
 * directories_free_of_links tells whether any directory along a relative path is a symbolic link.
 * The last test changes the working directory for its relative paths and restores it.
 */
#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/scratch_dir.h"

namespace {

class FileIdentity : public ::testing::Test {
protected:
    scratch_dir dir;
};

TEST_F(FileIdentity, LinksOfEitherKindLeadToTheSameFile) {
    std::string archive = dir.write("a.zip", "archive");
    std::string other = dir.write("b.zip", "archive");
    std::string hard = dir.path("hard.zip");
    std::string soft = dir.path("soft.zip");
    ASSERT_EQ(link(archive.c_str(), hard.c_str()), 0);
    // The link target is relative, so it resolves against the link's own directory and soft.zip
    // leads to a.zip.
    ASSERT_EQ(symlink("a.zip", soft.c_str()), 0);
    EXPECT_TRUE(same_file(archive.c_str(), hard.c_str()));
    EXPECT_TRUE(same_file(soft.c_str(), archive.c_str()));
    EXPECT_TRUE(same_file(dir.path("./a.zip").c_str(), archive.c_str()));
    EXPECT_FALSE(same_file(archive.c_str(), other.c_str())) << "equal contents are not one file";
    // A path with no file has no identity, so even a missing path compared with itself is not the
    // same file.
    EXPECT_FALSE(same_file(dir.path("missing").c_str(), dir.path("missing").c_str()));
    // The link itself is a file of its own when it is examined.
    EXPECT_NE(identity_of_path(soft.c_str(), symlinks::examine), identity_of_path(archive.c_str()));
}

TEST_F(FileIdentity, OnlyAnOpenRegularFileHasAnIdentityByDescriptor) {
    std::string archive = dir.write("a.zip", "archive");
    int fd = open(archive.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A descriptor must yield the same identity as a lookup by the path it was opened from.
    EXPECT_EQ(identity_of_regular_file(fd), identity_of_path(archive.c_str()));
    close(fd);
    int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    // A directory opens with O_DIRECTORY yet is refused because it is not a regular file; the
    // invalid descriptor -1 is refused too.
    EXPECT_FALSE(identity_of_regular_file(directory));
    close(directory);
    EXPECT_FALSE(identity_of_regular_file(-1));
}

TEST_F(FileIdentity, APathLeadsOutOfItsTreeOnlyThroughADirectoryLink) {
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::create_directories(dir.path("w/real/deeper"));
    std::filesystem::create_directories(dir.path("out"));
    // lnk points from w to its sibling out, so anything reached through it lies outside the tree
    // rooted at w.
    ASSERT_EQ(symlink("../out", dir.path("w/lnk").c_str()), 0);
    ASSERT_EQ(symlink("deeper", dir.path("w/real/inner").c_str()), 0);
    dir.write("w/file", "x");
    // The cases are relative paths, so they are checked with w as the working directory.
    std::filesystem::current_path(dir.path("w"));
    const struct {
        const char *path;
        bool free;
    } cases[] = {
        {"file", true},
        {"lnk", true},  // the last component is removed itself, not followed
        {"real/deeper/x.txt", true},
        {"missing/x.txt", true},
        {"lnk/victim.txt", false},
        {"./lnk/victim.txt", false},
        {"lnk//victim.txt", false},
        {"real/inner/x.txt", false},  // a link inside the tree is a link too
        {"lnk/sub/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(directories_free_of_links(c.path), c.free) << c.path;
    std::filesystem::current_path(saved);
}

}  // namespace
