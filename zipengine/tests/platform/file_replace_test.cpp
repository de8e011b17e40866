/*
 * Tests for replace, which puts a finished new file at an archive's name. On the same device, a
 * destination with one link, or a missing one, is replaced by renaming the new file over it, so
 * the archive takes the new file's inode. A destination with a second hard link, or one on another
 * device, gets the bytes copied instead. Symbolic links along the name stay in place and their
 * final target is what changes. A failure returns a nonzero code and may print a message captured
 * by message_capture_test. It leaves the old archive and the new file in place. file_size_limit
 * makes writes fail as on a full disk.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "frame/run_state.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"

namespace {

// Uses lstat, so a symbolic link reports itself rather than its target; for a missing path the
// EXPECT records a failure and the zeroed status is still returned.
struct stat status_of(const std::string &path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Also lstat, so a dangling link counts as existing.
bool exists(const std::string &path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Counting every entry of a scratch directory shows that replace left no stray file beside the
// expected ones.
std::size_t entries_in(const std::string &dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

class Replace : public message_capture_test {
protected:
    scratch_dir dir;
};

TEST_F(Replace, PlainFileIsRenamedOver) {
    std::string archive = dir.write("a.zip", "old archive");
    std::string fresh = dir.write("ziAAAAAA", "new archive bytes");
    ino_t old_inode = status_of(archive).st_ino;
    ino_t new_inode = status_of(fresh).st_ino;
    ASSERT_EQ(replace(archive.c_str(), fresh.c_str(), 0, messages), 0);
    EXPECT_EQ(scratch_dir::read(archive), "new archive bytes");
    // The archive now carries the new file's inode: the old file was replaced by a rename, not
    // written into.
    EXPECT_NE(status_of(archive).st_ino, old_inode);
    EXPECT_EQ(status_of(archive).st_ino, new_inode);
    EXPECT_FALSE(exists(fresh));
    // Only a.zip remains: the new file's name is gone and nothing else was created.
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST_F(Replace, MissingDestinationIsCreated) {
    std::string archive = dir.path("new.zip");
    std::string fresh = dir.write("ziAAAAAA", "bytes");
    ASSERT_EQ(replace(archive.c_str(), fresh.c_str(), 0, messages), 0);
    EXPECT_EQ(scratch_dir::read(archive), "bytes");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST_F(Replace, SymbolicLinksStayAndTheirFinalTargetIsRenamedOver) {
    std::string target = dir.write("real.zip", "old");
    std::string middle = dir.path("middle.zip");
    std::string link = dir.path("link.zip");
    ASSERT_EQ(symlink("real.zip", middle.c_str()), 0);
    ASSERT_EQ(symlink(middle.c_str(), link.c_str()), 0);  // absolute, then relative
    std::string fresh = dir.write("ziAAAAAA", std::string(40000, 'n'));
    ino_t new_inode = status_of(fresh).st_ino;
    ASSERT_EQ(replace(link.c_str(), fresh.c_str(), 0, messages), 0);
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
    EXPECT_TRUE(S_ISLNK(status_of(middle).st_mode));
    EXPECT_EQ(status_of(target).st_ino, new_inode);  // atomic: renamed, not rewritten
    EXPECT_EQ(scratch_dir::read(link), std::string(40000, 'n'));
    EXPECT_FALSE(exists(fresh));
    // Three entries: the two links and real.zip, with the new file gone.
    EXPECT_EQ(entries_in(dir.path()), 3u);
}

TEST_F(Replace, DanglingSymbolicLinkGetsItsTargetCreated) {
    std::string link = dir.path("link.zip");
    // made.zip does not exist, so the link dangles; replace must create the file it points to and
    // keep the link.
    ASSERT_EQ(symlink("made.zip", link.c_str()), 0);
    std::string fresh = dir.write("ziAAAAAA", "bytes");
    ASSERT_EQ(replace(link.c_str(), fresh.c_str(), 0, messages), 0);
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
    EXPECT_EQ(scratch_dir::read(dir.path("made.zip")), "bytes");
}

TEST_F(Replace, SecondHardLinkSeesTheNewBytes) {
    std::string archive = dir.write("a.zip", "old old old old");
    std::string other = dir.path("b.zip");
    ASSERT_EQ(link(archive.c_str(), other.c_str()), 0);
    std::string fresh = dir.write("ziAAAAAA", "new");
    ino_t inode = status_of(archive).st_ino;
    ASSERT_EQ(replace(archive.c_str(), fresh.c_str(), 0, messages), 0);
    // A second hard link turns replace into a copy: the archive keeps its inode and link count 2,
    // so both names see the new bytes.
    EXPECT_EQ(status_of(archive).st_ino, inode);
    EXPECT_EQ(status_of(archive).st_nlink, 2u);
    EXPECT_EQ(scratch_dir::read(archive), "new");  // truncated, not overlaid
    EXPECT_EQ(scratch_dir::read(other), "new");
    EXPECT_FALSE(exists(fresh));
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST_F(Replace, AcrossDevicesTheBytesAreCopied) {
    // The scratch directory under /dev/shm only helps if its st_dev differs from the main one;
    // otherwise the test is skipped.
    scratch_dir shm("/dev/shm");
    if (status_of(shm.path()).st_dev == status_of(dir.path()).st_dev)
        GTEST_SKIP() << "/dev/shm is on the same device here";
    // The copy path is tried both over an existing archive and onto a missing one; each pass
    // removes the archive so the next starts clean.
    for (bool destination_exists : {true, false}) {
        SCOPED_TRACE(destination_exists);
        std::string archive = dir.path("a.zip");
        if (destination_exists) dir.write("a.zip", "old");
        std::string fresh = shm.write("ziAAAAAA", std::string(20000, 'x') + "end");
        ASSERT_EQ(replace(archive.c_str(), fresh.c_str(), 0, messages), 0);
        EXPECT_EQ(scratch_dir::read(archive), std::string(20000, 'x') + "end");
        EXPECT_FALSE(exists(fresh));
        EXPECT_EQ(entries_in(dir.path()), 1u);
        // The /dev/shm directory must end empty: the new file is removed there even though it was
        // copied, not renamed.
        EXPECT_EQ(entries_in(shm.path()), 0u);
        std::remove(archive.c_str());
    }
}

// The old archive must survive a replace that cannot complete.
TEST_F(Replace, FailedRenameKeepsTheOldArchive) {
    std::string archive = dir.write("a.zip", "old archive");
    std::string missing = dir.path("ziMISSING");
    // With the new file missing on the same device, the rename fails and replace returns 15
    // without touching the archive.
    EXPECT_EQ(replace(archive.c_str(), missing.c_str(), 0, messages), 15);
    EXPECT_EQ(scratch_dir::read(archive), "old archive");

    // A directory in the way cannot be replaced by a file either.
    std::string sub = dir.path("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    std::string fresh = dir.write("ziAAAAAA", "new");
    // A directory at the destination makes the rename fail with 15 as well, and the new file is
    // kept.
    EXPECT_EQ(replace(sub.c_str(), fresh.c_str(), 0, messages), 15);
    EXPECT_EQ(scratch_dir::read(fresh), "new");
}

TEST_F(Replace, CopyPathReportsAnUnreadableNewFile) {
    std::string archive = dir.write("a.zip", "old");
    // The second hard link forces the copy path, so a missing new file is caught when it is opened
    // for the copy: code 10 with a "can't open" message, unlike the 15 of the rename path.
    ASSERT_EQ(link(archive.c_str(), dir.path("b.zip").c_str()), 0);
    std::string missing = dir.path("ziMISSING");
    EXPECT_EQ(replace(archive.c_str(), missing.c_str(), 0, messages), 10);
    EXPECT_EQ(message_text(), " replace: can't open " + missing + "\n");
    EXPECT_EQ(scratch_dir::read(archive), "old");
}

TEST_F(Replace, CopyPathFailingToCreateTheDestination) {
    // A link to a path inside a missing directory cannot be written through.
    std::string link = dir.path("link.zip");
    // The link's target directory nodir does not exist, so the final target cannot be created;
    // replace returns 15 and keeps both the new file and the link.
    ASSERT_EQ(symlink("nodir/real.zip", link.c_str()), 0);
    std::string fresh = dir.write("ziAAAAAA", "new");
    EXPECT_EQ(replace(link.c_str(), fresh.c_str(), 0, messages), 15);
    EXPECT_EQ(scratch_dir::read(fresh), "new");
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
}

TEST_F(Replace, WriteErrorThroughADeviceKeepsTheLinkAndTheNewFile) {
    // /dev/full takes no bytes: the copy fails on its first write.
    std::string link = dir.path("full");
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    std::string fresh = dir.write("ziAAAAAA", "new");
    // The link leads to a device, so the bytes are copied into it, the first write fails and
    // replace returns 14.
    EXPECT_EQ(replace(link.c_str(), fresh.c_str(), 0, messages), 14);
    EXPECT_EQ(message_text(), " fcopy: write error\n");
    EXPECT_EQ(scratch_dir::read(fresh), "new");
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
}

TEST_F(Replace, ReadErrorKeepsBothFiles) {
    // A directory opens for reading but cannot be copied.
    std::string archive = dir.write("a.zip", "old");
    ASSERT_EQ(link(archive.c_str(), dir.path("b.zip").c_str()), 0);
    std::string unreadable = dir.path("ziDIR");
    ASSERT_EQ(mkdir(unreadable.c_str(), 0755), 0);
    // The new file is a directory: opening it works but reading fails, giving 11 with no message;
    // the archive, its second link and the directory all stay.
    EXPECT_EQ(replace(archive.c_str(), unreadable.c_str(), 0, messages), 11);
    EXPECT_EQ(scratch_dir::read(archive), "old");
    EXPECT_EQ(scratch_dir::read(dir.path("b.zip")), "old");
    EXPECT_TRUE(exists(unreadable));
    EXPECT_EQ(message_text(), "");
}

// Files may grow only to a given size while it is in force: writing past
// it fails as on a full disk.
class file_size_limit {
public:
    // Only the soft limit rlim_cur is lowered and the hard limit from saved_ is kept, so the
    // destructor may raise it back. SIGXFSZ is ignored first, so a write past the limit returns an
    // error instead of ending the process.
    explicit file_size_limit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the saved limits and the earlier handler when the braced block around the replace
    // call ends.
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    // Limits as they were at construction, restored by the destructor.
    struct rlimit saved_ {};
    // Handler returned by std::signal, reinstated by the destructor.
    void (*old_handler_)(int) = nullptr;
};

TEST_F(Replace, FullDiskUnderASecondHardLinkFailsBeforeAnOldByteChanges) {
    // Worked sizes: 90000 new bytes against a 60000-byte limit must fail. The second hard link
    // puts replace on the copy path into the shared inode, yet both names must still read the
    // 30000 old bytes, so no old byte may change before the failure shows.
    std::string old_bytes(30000, 'o');
    std::string archive = dir.write("a.zip", old_bytes);
    std::string other = dir.path("b.zip");
    ASSERT_EQ(link(archive.c_str(), other.c_str()), 0);
    std::string fresh = dir.write("ziAAAAAA", std::string(90000, 'n'));
    {
        // The limit is in force only for the replace call; the reads below run without it.
        file_size_limit limit(60000);
        EXPECT_EQ(replace(archive.c_str(), fresh.c_str(), 0, messages), 14);
    }
    EXPECT_EQ(scratch_dir::read(archive), old_bytes);
    EXPECT_EQ(scratch_dir::read(other), old_bytes);
    EXPECT_EQ(scratch_dir::read(fresh), std::string(90000, 'n'));
    EXPECT_EQ(message_text(), " fcopy: write error\n");
}

// Across devices the copy into the archive's directory fails at the limit. Afterwards that
// directory holds only the old archive, so no partly written file may remain, and the new file
// under /dev/shm stays.
TEST_F(Replace, FailedCopyAcrossDevicesKeepsTheOldArchiveAndLeavesNoPartialFile) {
    scratch_dir shm("/dev/shm");
    if (status_of(shm.path()).st_dev == status_of(dir.path()).st_dev)
        GTEST_SKIP() << "/dev/shm is on the same device here";
    std::string archive = dir.write("a.zip", "old archive");
    std::string fresh = shm.write("ziAAAAAA", std::string(90000, 'n'));
    {
        file_size_limit limit(60000);
        EXPECT_EQ(replace(archive.c_str(), fresh.c_str(), 0, messages), 14);
    }
    EXPECT_EQ(scratch_dir::read(archive), "old archive");
    EXPECT_EQ(entries_in(dir.path()), 1u);
    EXPECT_TRUE(exists(fresh));
}

// On the copy path too the link stays and only real.zip receives the new bytes.
TEST_F(Replace, AcrossDevicesASymbolicLinkStays) {
    scratch_dir shm("/dev/shm");
    if (status_of(shm.path()).st_dev == status_of(dir.path()).st_dev)
        GTEST_SKIP() << "/dev/shm is on the same device here";
    std::string target = dir.write("real.zip", "old");
    std::string link = dir.path("link.zip");
    ASSERT_EQ(symlink("real.zip", link.c_str()), 0);
    std::string fresh = shm.write("ziAAAAAA", "new bytes");
    ASSERT_EQ(replace(link.c_str(), fresh.c_str(), 0, messages), 0);
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
    EXPECT_EQ(scratch_dir::read(target), "new bytes");
    EXPECT_EQ(entries_in(dir.path()), 2u);
    EXPECT_FALSE(exists(fresh));
}

// What stands at a name decides whether a replace can put a file there:
// the check must agree with replace itself, which follows links.
TEST_F(Replace, CheckReplaceableAgreesWithTheReplace) {
    // Cases: a missing name, a file and a dangling link are replaceable; a directory, a link to
    // one and a name under a regular file are not. check_replaceable must give code_ok exactly
    // when replace succeeds, and code_creat otherwise.
    dir.write("file.zip", "old");
    ASSERT_EQ(mkdir(dir.path("dir.zip").c_str(), 0755), 0);
    ASSERT_EQ(symlink("dir.zip", dir.path("to-dir.zip").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.zip", dir.path("dangling.zip").c_str()), 0);
    const struct {
        const char *name;
        bool replaceable;
    } cases[] = {{"none.zip", true}, {"file.zip", true}, {"dangling.zip", true},
                 {"dir.zip", false}, {"to-dir.zip", false}, {"file.zip/under.zip", false}};
    for (const auto &c : cases) {
        const std::string name = dir.path(c.name);
        const engine_code checked = check_replaceable(name.c_str());
        EXPECT_EQ(checked, c.replaceable ? code_ok : code_creat) << c.name;
        // A new file is made for each case because a successful replace consumes it; the unlink
        // clears a leftover after a failed replace.
        const std::string fresh = dir.write("ziAAAAAA", "new");
        EXPECT_EQ(replace(name.c_str(), fresh.c_str(), 0, messages) == code_ok, c.replaceable) << c.name;
        unlink(fresh.c_str());
    }
}

}  // namespace
