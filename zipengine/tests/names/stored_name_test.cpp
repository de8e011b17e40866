/*
 * Checks how a file-system path becomes the name stored in an archive. Leading slashes, a
 * //server/share prefix and leading ./ steps are removed, and the rules can junk directories or
 * map to uppercase 8.3 names. Each Case pairs a path with the name it should store.
 */
#include "names/stored_name.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *path;
    const char *stored;
};

// Only leading ./ steps go. A ./ in the middle, a lone '.' and '../' stay as given.
TEST(StoredName, FromPaths) {
    const Case cases[] = {
        {"//server/share/dir/f.txt", "dir/f.txt"},
        {"//server/share/", ""},
        {"///a/b", "a/b"},
        {"/abs/path", "abs/path"},
        {"./x/y", "x/y"},
        {"././a", "a"},
        {"../a", "../a"},
        {".profile", ".profile"},
        {"a/./b", "a/./b"},
        {".", "."},
        {"", ""},
        // An incomplete "//host/share/" prefix: the path without its slashes.
        {"//host", "host"},
        {"//host/share", "host/share"},
        // A stored name must never be absolute, however the steps interleave.
        {".//a", "a"},
        {"././/./a", "a"},
        {"/./a", "a"},
        {"//server/share/./b", "b"},
        {"//server/share//c", "c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(external_to_internal_name(c.path, {}), c.stored);
    }
}

// With keep_paths false only what follows the last slash is kept, so a path ending in a slash
// stores an empty name.
TEST(StoredName, JunkPathsKeepsTheLastComponent) {
    const stored_name_rules junk{.keep_paths = false};
    EXPECT_EQ(external_to_internal_name("dir/sub/f.txt", junk), "f.txt");
    EXPECT_EQ(external_to_internal_name("f.txt", junk), "f.txt");
    EXPECT_EQ(external_to_internal_name("dir/", junk), "");
}

TEST(StoredName, DosNames) {
    EXPECT_EQ(external_to_internal_name("my file.text", {}), "my file.text");
    const stored_name_rules dos{.dos_names = true};
    EXPECT_EQ(external_to_internal_name("docs/readme.html", dos), "DOCS/README.HTM");
    EXPECT_EQ(external_to_internal_name("docs/readme.html", {.keep_paths = false, .dos_names = true}), "README.HTM");
    // Characters the mapping drops must not leave an absolute name behind.
    EXPECT_EQ(external_to_internal_name(" /a", dos), "A");
    EXPECT_EQ(external_to_internal_name("?/./b", dos), "B");
}

TEST(StoredName, ExternalNameIsACopy) {
    EXPECT_EQ(internal_to_external_name("a/b c.txt"), "a/b c.txt");
}

// Returns a pointer just past the last match, or the text itself when there is none; for a/b/c
// that is offset 4.
TEST(StoredName, AfterLastChar) {
    const char *text = "a/b/c";
    EXPECT_EQ(after_last_char(text, '/'), text + 4);
    EXPECT_EQ(after_last_char(text, 'x'), text);
    EXPECT_EQ(after_last_char("a/", '/'), std::string());
}

// Components are cut to eight characters and extensions to three. Extra dot parts and listed
// special characters are dropped, letters are uppercased, bytes above 0x7F pass through, and '..'
// maps to nothing.
TEST(StoredName, EightDotThree) {
    const Case cases[] = {
        {"my file.text", "MYFILE.TEX"},
        {"a.b.c", "A.B"},
        {".profile", "PROFILE"},
        {"verylongname.txt", "VERYLONG.TXT"},
        {"docs/readme.html", "DOCS/README.HTM"},
        {"longdirectoryname.ext/x", "LONGDIRE.EXT/X"},
        {"a\"*:+,;<=>?[]|b.c", "AB.C"},
        {"abcdefgh.", "ABCDEFGH."},
        {"abcdefghi.jk", "ABCDEFGH.JK"},
        {"name", "NAME"},
        {"\xe9t\xe9.txt", "\xe9T\xe9.TXT"},
        {"", ""},
        {"/", "/"},
        {"..", ""},
    };
    for (const auto &c : cases) {
        std::string name = c.path;
        EXPECT_EQ(map_to_8dot3(name), c.stored) << c.path;
    }
}

}  // namespace
