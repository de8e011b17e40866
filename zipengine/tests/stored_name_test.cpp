/*
 * Checks how external_to_internal_name turns a disk path into a stored name: a leading
 * "//host/share/", leading slashes and "./" steps are stripped in any interleaving, while "../"
 * and inner "./" steps stay. With keep_paths cleared only the last component is kept, and with
 * dos_names the name is mapped to 8.3 form and the flag is set. map_to_8dot3 and after_last_char
 * are checked on their own. Tests that depend on settings reset the global run first.
 */
#include "stored_name.h"

#include <gtest/gtest.h>

#include "run_state.h"

namespace {

struct Case {
    const char *path;
    const char *stored;
};

TEST(StoredName, FromPaths) {
    run = run_state{};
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
        auto stored = external_to_internal_name(c.path);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, c.stored);
    }
}

TEST(StoredName, JunkPathsKeepsTheLastComponent) {
    run = run_state{};
    run.settings.keep_paths = 0;
    EXPECT_EQ(external_to_internal_name("dir/sub/f.txt"), "f.txt");
    EXPECT_EQ(external_to_internal_name("f.txt"), "f.txt");
    // The last component of "dir/" is empty, so the stored name is empty.
    EXPECT_EQ(external_to_internal_name("dir/"), "");
}

TEST(StoredName, DosNamesAndTheFlag) {
    run = run_state{};
    int flag = -1;
    EXPECT_EQ(external_to_internal_name("my file.text", &flag), "my file.text");
    EXPECT_EQ(flag, 0);
    run.settings.dos_names = 1;
    // "readme.html" is cut to eight characters before the dot and three after it, then uppercased,
    // giving README.HTM. The flag reports that the mapping was applied.
    EXPECT_EQ(external_to_internal_name("docs/readme.html", &flag), "DOCS/README.HTM");
    EXPECT_EQ(flag, 1);
    // Characters the mapping drops must not leave an absolute name behind.
    EXPECT_EQ(external_to_internal_name(" /a"), "A");
    EXPECT_EQ(external_to_internal_name("?/./b"), "B");
}

TEST(StoredName, ExternalNameIsACopy) {
    EXPECT_EQ(internal_to_external_name("a/b c.txt"), "a/b c.txt");
}

TEST(StoredName, AfterLastChar) {
    const char *text = "a/b/c";
    // The result points just after the last '/', at "c", which is text + 4. With no match it is
    // the start of the text.
    EXPECT_EQ(after_last_char(text, '/'), text + 4);
    EXPECT_EQ(after_last_char(text, 'x'), text);
    EXPECT_EQ(after_last_char("a/", '/'), std::string());
}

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
