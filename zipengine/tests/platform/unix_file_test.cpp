/*
 * Tests for the Unix file helpers. filetime fills an attribute word, a size and three times for a
 * name, and returns the DOS-format modification time, or 0 when the name cannot be examined. It
 * follows symbolic links or examines them as asked, and "-" means standard input. The attribute
 * word holds st_mode in its upper 16 bits and MS-DOS attribute bits in its lower ones, and
 * attr_is_symlink reads it. The file also checks getting and setting modes and removing files and
 * directories.
 */
#include "platform/unix_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "engine.h"
#include "format/dos_time.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"
#include "support/scratch_dir.h"

namespace {

class UnixFile : public ::testing::Test {
protected:
    scratch_dir dir;
};

TEST_F(UnixFile, AttributeWordOfRealFiles) {
    std::string plain = dir.write("plain", "12345");
    std::string read_only = dir.write("ro", "abc");
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
    ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
    std::string sub = dir.path("somedir");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(chmod(sub.c_str(), 0755), 0);
    std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chmod(fifo.c_str(), 0600), 0);
    std::string exec = dir.write("tool", "#!");
    ASSERT_EQ(chmod(exec.c_str(), 04711), 0);

    // Expected words, traced: 0644 on a regular file is st_mode 0100644 = 0x81A4 in the upper
    // half. 0444 gives 0x8124 plus the read-only bit 0x01. A directory adds 0x10, with or without
    // a trailing slash. The setuid tool's 04711 gives 0x89C9. Size is -1 for anything but a
    // regular file.
    struct Case {
        std::string name;
        uint64_t attributes;
        int64_t size;
    } cases[] = {
        {plain, 0x81A40000, 5},
        {read_only, 0x81240001, 3},
        {sub + "/", 0x41ED0010, -1},
        {sub, 0x41ED0010, -1},
        {fifo, 0x11800000, -1},
        {exec, 0x89C90000, 2},
        {"/dev/null", 0x21B60000, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t attributes = 0;
        int64_t size = 0;
        file_time_triple times;
        uint64_t dos = filetime(c.name.c_str(), &attributes, &size, &times, symlinks::follow);
        struct stat status {};
        ASSERT_EQ(stat(c.name.c_str(), &status), 0);
        // The return value must be st_mtime converted by the same dos_time_from_unix.
        EXPECT_EQ(dos, dos_time_from_unix(status.st_mtime));
        EXPECT_EQ(attributes, c.attributes) << std::hex << attributes;
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(times.access_time, status.st_atime);
        EXPECT_EQ(times.modification_time, status.st_mtime);
        // third_time is expected to hold st_mtime too.
        EXPECT_EQ(times.third_time, status.st_mtime);
    }
}

TEST_F(UnixFile, MissingOrEmptyNameLeavesThePlacesAlone) {
    // A missing name, an empty name and a missing name with a trailing slash all return 0 and must
    // leave every output untouched, as the 77 sentinels show.
    for (std::string name : {dir.path("missing"), std::string(), dir.path("missing") + "/"}) {
        uint64_t attributes = 77;
        int64_t size = 77;
        file_time_triple times;
        times.access_time = 77;
        EXPECT_EQ(filetime(name.c_str(), &attributes, &size, &times, symlinks::follow), 0u);
        EXPECT_EQ(attributes, 77u);
        EXPECT_EQ(size, 77);
        EXPECT_EQ(times.access_time, 77);
    }
    // Null output pointers are accepted, and an existing directory still yields a nonzero time.
    EXPECT_NE(filetime(dir.path().c_str(), nullptr, nullptr, nullptr, symlinks::follow), 0u);
}

TEST_F(UnixFile, SymbolicLinksFollowedUnlessStoringLinks) {
    std::string target = dir.write("target", "0123456789");
    std::string link = dir.path("link");
    ASSERT_EQ(symlink("target", link.c_str()), 0);
    uint64_t attributes = 0;
    int64_t size = 0;
    filetime(link.c_str(), &attributes, &size, nullptr, symlinks::follow);
    EXPECT_EQ(size, 10);
    EXPECT_FALSE(attr_is_symlink(attributes));

    // With symlinks::examine the link itself is described: size -1 and mode 0120777, which is
    // 0xA1FF.
    filetime(link.c_str(), &attributes, &size, nullptr, symlinks::examine);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(attributes >> 16, 0xA1FFu);
    EXPECT_TRUE(attr_is_symlink(attributes));

    // A dangling link is still a link with -y, and missing without it.
    std::string dangling = dir.path("dangling");
    ASSERT_EQ(symlink("nowhere", dangling.c_str()), 0);
    EXPECT_NE(filetime(dangling.c_str(), nullptr, nullptr, nullptr, symlinks::examine), 0u);
    EXPECT_EQ(filetime(dangling.c_str(), nullptr, nullptr, nullptr, symlinks::follow), 0u);
}

TEST_F(UnixFile, StandardInputByDash) {
    uint64_t attributes = 0;
    int64_t size = 0;
    struct stat status {};
    ASSERT_EQ(fstat(fileno(stdin), &status), 0);
    // For "-" the values come from fstat on standard input.
    EXPECT_EQ(filetime("-", &attributes, &size, nullptr, symlinks::follow), dos_time_from_unix(status.st_mtime));
    EXPECT_EQ(attributes >> 16, status.st_mode & 0xFFFFu);
}

// Standard input without a descriptor ends the run as a logic error naming
// the call.
TEST(UnixFileRun, StandardInputThatCannotBeExaminedEndsTheRun) {
    // Standard input is duplicated so dup2 can put it back after the run closes descriptor 0.
    int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    // Closed inside the run: before it, the run's own streams would take
    // the free descriptor 0.
    run_phase_probe = [] {
        close(STDIN_FILENO);
        filetime("-", nullptr, nullptr, nullptr, symlinks::follow);
    };
    char command[] = "zip";
    char *words[] = {command, nullptr};
    int code = engine_main(1, words);
    // The probe is cleared and descriptor 0 restored before any check, so an ASSERT failure cannot
    // leave them changed for later tests.
    run_phase_probe = nullptr;
    ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
    close(saved);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(std::string(result_buffer), "\nzip error: Internal logic error (fstat(stdin))\n");
}

TEST_F(UnixFile, AttrIsSymlink) {
    // The top four bits must be exactly 0xA; permission bits and the low MS-DOS bits play no part.
    EXPECT_TRUE(attr_is_symlink(0xA1FF0000));
    EXPECT_TRUE(attr_is_symlink(0xA0000000));
    EXPECT_FALSE(attr_is_symlink(0x81A40000));
    EXPECT_FALSE(attr_is_symlink(0xC1ED0000));  // socket shares a bit with links
    EXPECT_FALSE(attr_is_symlink(0x00000020));  // MS-DOS attributes only
}

TEST_F(UnixFile, ModesAndRemoval) {
    std::string file = dir.write("f", "x");
    EXPECT_EQ(set_file_mode(file.c_str(), 0600), 0);
    // get_file_mode returns the whole st_mode, type bits included (0100600), and 0 for a missing
    // file.
    EXPECT_EQ(get_file_mode(file.c_str()), 0100600u);
    EXPECT_EQ(get_file_mode(dir.path("missing").c_str()), 0u);
    EXPECT_NE(set_file_mode(dir.path("missing").c_str(), 0600), 0);

    EXPECT_EQ(remove_file(file.c_str()), 0);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    // A second removal of the same file fails.
    EXPECT_NE(remove_file(file.c_str()), 0);

    std::string sub = dir.path("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    dir.write("sub/inner", "x");
    EXPECT_NE(remove_directory(sub.c_str()), 0);  // not empty
    ASSERT_EQ(remove_file((sub + "/inner").c_str()), 0);
    EXPECT_EQ(remove_directory(sub.c_str()), 0);
}

}  // namespace
