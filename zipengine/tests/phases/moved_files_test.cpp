/*
 * Checks delete_moved_files, the step that removes files on disk after a move run, against files
 * and entries laid out in a scratch directory. The fixture changes into that directory, so
 * relative entry names resolve there, and sets move_files and archive_complete, which every test
 * but one leaves set. Each test creates files with make_file, queues entries with add_entry and
 * the marks and flags it needs, calls the step once, then checks what is left with lstat. Every
 * case expects code_ok, including the one where a removal fails.
 */
#include "frame/finishing_step.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/run_state.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"

namespace {

// lstat does not follow a final symbolic link, so a link counts as present when checked by its own
// name; the directory-link test relies on this for lnk.
bool exists(const std::string &path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

class MovedFiles : public message_capture_test {
protected:
    void SetUp() override {
        message_capture_test::SetUp();
        saved_directory_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        run.settings.move_files = true;
        run.output_run.archive_complete = true;
    }
    void TearDown() override {
        // Restored before the base teardown, so later tests run in the directory they started in.
        std::filesystem::current_path(saved_directory_);
        message_capture_test::TearDown();
    }
    void make_file(const std::string &name) {
        // Parent directories are made first so nested names such as a/b/c.txt can be written in
        // one call.
        std::filesystem::create_directories(std::filesystem::path(dir.path(name)).parent_path());
        dir.write(name, "x");
    }
    // An entry named after its file, as the new-file walk makes them.
    zip_entry &add_entry(const std::string &name, entry_mark mark = entry_mark::act) {
        // Disk and stored names are the same and the mark defaults to act; every caller that sets
        // further fields does so on the returned reference at once, before the next add_entry.
        zip_entry entry;
        entry.disk_name = name;
        entry.stored_name = name;
        entry.mark = mark;
        return run.entries.entry_list.emplace_back(std::move(entry));
    }

    scratch_dir dir;

private:
    std::filesystem::path saved_directory_;
};

// With directory entries off, no entry names a directory, yet a/b and then a go once c.txt and
// d.txt are deleted; e keeps stays.txt, which has no entry, so e stays.
TEST_F(MovedFiles, WithoutDirectoryEntriesTheEmptiedDirectoriesGoDeepestFirst) {
    run.settings.dir_entries_on = false;
    for (const char *name : {"a/b/c.txt", "a/d.txt", "e/f.txt", "e/stays.txt"}) make_file(name);
    add_entry("a/b/c.txt");
    add_entry("a/d.txt");
    add_entry("e/f.txt");
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_FALSE(exists(dir.path("a")));
    EXPECT_FALSE(exists(dir.path("e/f.txt")));
    EXPECT_TRUE(exists(dir.path("e/stays.txt")));
}

// a/ and a/b/ have entries of their own and are gone once c.txt goes; x has no entry, so it stays
// even though its only file y.txt is deleted.
TEST_F(MovedFiles, WithDirectoryEntriesOnlyMarkedDirectoryEntriesAreRemoved) {
    for (const char *name : {"a/b/c.txt", "x/y.txt"}) make_file(name);
    add_entry("a/");
    add_entry("a/b/");
    add_entry("a/b/c.txt");
    add_entry("x/y.txt");
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_FALSE(exists(dir.path("a")));
    EXPECT_TRUE(exists(dir.path("x")));  // no entry of its own
    EXPECT_FALSE(exists(dir.path("x/y.txt")));
}

// A keep mark alone leaves the file; the same mark with file_up_to_date set deletes it.
TEST_F(MovedFiles, KeptEntriesStayAndUpToDateFilesGo) {
    for (const char *name : {"kept.txt", "current.txt"}) make_file(name);
    add_entry("kept.txt", entry_mark::keep);
    add_entry("current.txt", entry_mark::keep).file_up_to_date = 1;
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_TRUE(exists(dir.path("kept.txt")));
    EXPECT_FALSE(exists(dir.path("current.txt")));
}

// The victim is named both absolutely and by a path starting with .., each flagged as from the
// archive, and both are left; the standard input name - is left though its entry is an act entry.
// sub/a..b is still deleted, since .. inside a longer component does not leave the tree.
TEST_F(MovedFiles, StandardInputAndNamesLeavingTheTreeThatAnArchiveChoseAreNeverDeleted) {
    scratch_dir outside;
    std::string victim = outside.write("victim.txt", "keep me");
    make_file("-");
    make_file("sub/inside.txt");
    make_file("sub/a..b");
    // Starts with .. and the outside directory's own name, so it leads out of the scratch tree.
    std::string relative_victim = "../" + std::filesystem::path(outside.path()).filename().string() + "/victim.txt";
    // Entries read from the archive carry names an archive chose.
    for (const std::string &name : {victim, relative_victim, std::string("sub/inside.txt"), std::string("sub/a..b")}) {
        zip_entry &entry = add_entry(name, entry_mark::keep);
        entry.file_up_to_date = 1;
        entry.disk_name_from_archive = true;
    }
    add_entry("-");
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_TRUE(exists(victim));
    EXPECT_TRUE(exists(dir.path("-")));
    EXPECT_FALSE(exists(dir.path("sub/inside.txt")));
    EXPECT_FALSE(exists(dir.path("sub/a..b"))) << "\"..\" only as a whole component";
}

// lnk points at the outside directory; a file and a directory reached through it by archive names
// stay, and the link itself is kept too.
TEST_F(MovedFiles, NamesAnArchiveChoseThroughADirectoryLinkAreNeverDeleted) {
    scratch_dir outside;
    std::string victim = outside.write("victim.txt", "keep me");
    std::filesystem::create_directories(outside.path("sub"));
    ASSERT_EQ(symlink(outside.path().c_str(), dir.path("lnk").c_str()), 0);
    for (const char *name : {"lnk/victim.txt", "lnk/sub/"}) {
        zip_entry &entry = add_entry(name, entry_mark::keep);
        entry.file_up_to_date = 1;
        entry.disk_name_from_archive = true;
    }
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_TRUE(exists(victim));
    EXPECT_TRUE(exists(outside.path("sub")));
    EXPECT_TRUE(exists(dir.path("lnk")));
}

TEST_F(MovedFiles, TheArchiveIsNeverDeletedUnderAnyOfItsNames) {
    make_file("a.zip");
    // b.zip is a second hard link to the same file as a.zip.
    ASSERT_EQ(link(dir.path("a.zip").c_str(), dir.path("b.zip").c_str()), 0);
    run.settings.archive_name = "a.zip";
    // a.zip, ./a.zip and b.zip are three spellings of the one archive file, all act entries
    // flagged as from the archive; none may be removed.
    for (const char *name : {"a.zip", "./a.zip", "b.zip"}) add_entry(name).disk_name_from_archive = true;
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_TRUE(exists(dir.path("a.zip")));
    EXPECT_TRUE(exists(dir.path("b.zip")));
}

// Without disk_name_from_archive, an absolute name and a name starting with .. are both deleted,
// unlike the archive names in the tests above.
TEST_F(MovedFiles, NamesGivenOnTheCommandLineMayLeadAnywhere) {
    scratch_dir outside;
    std::string absolute = outside.write("given.txt", "moved");
    outside.write("updated.txt", "moved");
    std::string relative = "../" + std::filesystem::path(outside.path()).filename().string() + "/updated.txt";
    add_entry(absolute);
    // An old entry updated from a name the command line gave.
    add_entry(relative).file_up_to_date = 1;
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_FALSE(exists(absolute));
    EXPECT_FALSE(exists(outside.path("updated.txt")));
}

TEST_F(MovedFiles, NothingIsDeletedUnlessTheArchiveWasWritten) {
    // A listing (-sf) or a run that ended early moved nothing.
    run.output_run.archive_complete = false;
    make_file("listed.txt");
    add_entry("listed.txt");
    // The step still returns code_ok when it skips every deletion.
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_TRUE(exists(dir.path("listed.txt")));
}

// missing.txt is never created, so removing it fails; verbosity 1 adds the diagnostic line before
// the warning, and the step still returns code_ok.
TEST_F(MovedFiles, AFileThatCannotBeRemovedIsAWarning) {
    add_entry("missing.txt");
    run.settings.verbosity = 1;
    EXPECT_EQ(delete_moved_files(), code_ok);
    EXPECT_EQ(message_text(),
              "zip diagnostic: deleting file missing.txt\n"
              "        zip warning: error deleting missing.txt\n");
}

}  // namespace
