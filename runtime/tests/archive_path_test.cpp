#include "archive_mount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <ctime>
#include <random>
#include <string>

TEST(JoinAndNormalizePath, Table) {
    const struct { const char *root, *tail, *want; } cases[] = {
        {"", "tcl8.6/init.tcl", "/tcl8.6/init.tcl"},
        {"/app", "tcl8.6/init.tcl", "/app/tcl8.6/init.tcl"},
        {"/m", "a/", "/m/a/"},              // a trailing "/" stays
        {"/m/", "a", "/m/a"},
        {"/m", "a//b///c", "/m/a/b/c"},
        {"/m", "./a/./b/.", "/m/a/b"},
        {"/m", ".", "/m"},
        {"/m", "a/.", "/m/a"},
        {"/m", "a/./", "/m/a"},
        {"", "", "/"},
        {"", ".", "/"},
        {"/a/b", "../c", "/a/c"},           // the current directory's parent
        {"/a/b", "../../../../c", "/c"},
        {"/", "..", "/"},                   // ".." directly below the root
        {"", "..", "/"},
        {"/m", "x/..", "/m"},
        {"/m", "x/../", "/m"},
        {"/m", "..x/...", "/m/..x/..."},    // only exact ".." components climb
        {"/ignored", "/abs", "/abs"},       // an absolute tail replaces the root
        {"/ignored", "//abs", "/abs"},
        {"/m", "a/../..", "/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JoinAndNormalizePath(c.root, c.tail), c.want) << c.root << " + " << c.tail;
    }
}

TEST(MemberFullPath, NamesStayBelowTheirMountPoint) {
    const struct { const char *mount, *name, *want; } cases[] = {
        {"", "tcl8.6/init.tcl", "/tcl8.6/init.tcl"},
        {"/m", "docs", "/m/docs"},
        {"/m", "../../etc/passwd", "/m/etc/passwd"},
        {"/m", "a/../../b", "/m/b"},
        {"/m", "a/../../../..", "/m"},
        {"/m/sub", "..", "/m/sub"},
        {"", "..", "/"},
        {"/m", "a//", "/m/a"},
        {"/m", "", "/m"},
        {"/m/../n", "x", "/n/x"},          // the mount point itself is the caller's
    };
    for (const auto &c : cases) {
        const std::string got = MemberFullPath(c.mount, c.name);
        EXPECT_EQ(got, c.want) << c.mount << " + " << c.name;
        EXPECT_EQ(got.find("/.."), std::string::npos);
    }
}

TEST(IsPlainMemberName, Table) {
    const struct { const char *name; bool plain; } cases[] = {
        {"a", true}, {"a/b/c.txt", true}, {"..x/...", true}, {".hidden/a.", true},
        {"", false}, {"/a", false}, {"a/", false}, {"a//b", false}, {".", false}, {"..", false},
        {"a/./b", false}, {"a/../b", false}, {"a/.", false}, {"../a", false},
    };
    for (const auto &c : cases) EXPECT_EQ(IsPlainMemberName(c.name), c.plain) << c.name;
}

// The one-pass scan of a name gives the answers of the exact functions,
// for names of every length around the eight-byte steps.
TEST(ScanMemberName, AgreesWithTheExactAnswers) {
    std::mt19937 random(11);
    const std::string pieces[] = {"a", "b", ".", "..", "/", "//", "\xf0\x9f\x98\x80", "\xf0", "\xc3\xa9", "\xff"};
    for (int i = 0; i < 40000; ++i) {
        std::string name;
        const int count = static_cast<int>(random() % 12);
        for (int j = 0; j < count; ++j) name += pieces[random() % std::size(pieces)];
        const MemberNameScan scan = ScanMemberName(name);
        ASSERT_EQ(scan.plain, IsPlainMemberName(name)) << name;
        ASSERT_EQ(scan.beyondBmp, HasCharactersBeyondBmp(name)) << name;
        ASSERT_EQ(scan.slashes, CountChar(name, '/')) << name;
    }
}

// Names skipped at mount time: those that normalise to the mount point
// itself or end in a "." or ".." component (they name a directory).
TEST(IsSkippedMemberName, Table) {
    const struct { const char *name; bool skipped; } cases[] = {
        {"", true}, {".", true}, {"..", true}, {"a/..", true}, {"a/.", true}, {"a/b/..", true},
        {"./", true}, {"a/../", true}, {"../..", true}, {"//", true},
        {"a", false}, {"a/b", false}, {"../a", false}, {"./a", false}, {"a/../b", false},
        {"..x", false}, {"a/...", false}, {".hidden", false}, {"a//", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsSkippedMemberName(c.name), c.skipped) << c.name;
        // Every name that is kept lies strictly below the mount point.
        if (!c.skipped) {
            EXPECT_NE(MemberFullPath("/m", c.name), "/m") << c.name;
        }
    }
}

// Characters beyond U+FFFF take the form Tcl gives them when it decodes
// UTF-8 text (a script, a channel): any other byte stays.
TEST(TclFormOfName, MatchesWhatTclMakesOfTheSameUtf8) {
    Tcl_FindExecutable(nullptr);
    Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    const struct { const char *name; bool beyondBmp; } cases[] = {
        {"plain/ascii.txt", false},
        {"caf\xc3\xa9/\xe2\x82\xac.txt", false},                 // 2- and 3-byte sequences
        {"smile-\xf0\x9f\x98\x80.tcl", true},                     // U+1F600
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", true},             // U+10000 and U+10FFFF
        {"a-long-name-before-it/\xf0\x9f\x8e\x89", true},         // past the first eight bytes
        {"\xf0\x80\x80\x80-overlong", false},                     // not well-formed: left alone
        {"\xf4\x90\x80\x80-beyond-10FFFF", false},
        {"\xf0\x9f\x98-cut", false},
        {"\xff\xfe-latin-1", false},
    };
    for (const auto &c : cases) {
        const std::string name = c.name;
        EXPECT_EQ(HasCharactersBeyondBmp(name), c.beyondBmp) << name;
        if (!c.beyondBmp) continue;
        Tcl_DString ds;
        Tcl_ExternalToUtfDString(utf8, name.data(), static_cast<int>(name.size()), &ds);
        EXPECT_EQ(TclFormOfName(name), std::string(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds))))
            << name;
        Tcl_DStringFree(&ds);
    }
    // Bytes that are not UTF-8 stay as they are beside a converted character.
    const std::string mixed = "\xff-\xf0\x9f\x98\x80";
    EXPECT_EQ(TclFormOfName(mixed).substr(0, 2), "\xff-");
    Tcl_FreeEncoding(utf8);
}

// The mount joins a plain name to the prefix without normalising it: the
// same path as the full normalisation gives, for any absolute mount point.
TEST(MountPrefix, APlainNameJoinedToItIsTheMembersFullPath) {
    const char *const mounts[] = {"", "/", "/m", "/m/", "//m//n/", "/m/./n/..", "/..", "/a/b/../../c", "/x/."};
    std::mt19937 random(7);
    const char alphabet[] = {'a', 'b', '.', '/'};
    int plainNames = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        const int length = 1 + static_cast<int>(random() % 9);
        for (int j = 0; j < length; ++j) name += alphabet[random() % 4];
        if (!IsPlainMemberName(name)) continue;
        ++plainNames;
        for (const char *mount : mounts) {
            EXPECT_EQ(MountPrefix(mount) + "/" + name, MemberFullPath(mount, name)) << mount << " + " << name;
        }
    }
    EXPECT_GT(plainNames, 1000);
    EXPECT_EQ(MountPrefix(""), "");
    EXPECT_EQ(MountPrefix("/"), "");
    EXPECT_EQ(MountPrefix("//m//n/"), "/m/n");
}

TEST(MakePathAbsolute, AbsolutePathsAreCopiedUnchanged) {
    EXPECT_EQ(MakePathAbsolute("/a//b/./c/"), "/a//b/./c/");
}

TEST(MakePathAbsolute, RelativePathsJoinTheCurrentDirectory) {
    Tcl_FindExecutable(nullptr);  // Tcl's file-system layer asks for its set-up
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(MakePathAbsolute("x/./y"), JoinAndNormalizePath(cwd, "x/y"));
    EXPECT_EQ(MakePathAbsolute("x/./y"), std::string(cwd == std::string("/") ? "" : cwd) + "/x/y");
}

// Every spelling of a path looks up the form in which paths are recorded.
TEST(LookupPath, EverySpellingGivesTheRecordedForm) {
    Tcl_FindExecutable(nullptr);
    const struct { const char *path, *want; } cases[] = {
        {"/m/a.txt", "/m/a.txt"},
        {"/m/d/", "/m/d"},
        {"/m/d//", "/m/d"},
        {"/m/./a.txt", "/m/a.txt"},
        {"/m/d/../a.txt", "/m/a.txt"},
        {"//m//a.txt", "/m/a.txt"},
        {"/m/d/.", "/m/d"},
        {"/m/d/..", "/m"},
        {"/m/d/../", "/m"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/m/.hidden/..x", "/m/.hidden/..x"},
    };
    for (const auto &c : cases) EXPECT_EQ(LookupPath(c.path), c.want) << c.path;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(LookupPath("x/./y/"), JoinAndNormalizePath(cwd, "x/y"));
    EXPECT_EQ(LookupPath("."), LookupPath(cwd));
}

TEST(CountChar, CountsEveryOccurrence) {
    EXPECT_EQ(CountChar("/a/b", '/'), 2);
    EXPECT_EQ(CountChar("", '/'), 0);
    EXPECT_EQ(CountChar("///", '/'), 3);
}

class DosStampToTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(DosStampToTimeTest, Table) {
    const struct { unsigned date, time; int64_t want; } cases[] = {
        {(0u << 9) | (1u << 5) | 1u, 0, 315532800},                    // 1980-01-01 00:00:00
        {(44u << 9) | (2u << 5) | 29u, (23u << 11) | (59u << 5) | 29u,  // 2024-02-29 23:59:58
         1709251198},
        {0, 0, 312768000},                                             // zero date: 1979-11-30
        {(127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u,  // 2107-12-31 23:59:58
         4354819198},
        {(45u << 9) | (2u << 5) | 30u, 0, 1740873600},                  // 2025-02-30 -> 2025-03-02
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DosStampToTime(c.date, c.time), c.want) << c.date << " " << c.time;
    }
}

// Local stamps convert as mktime converts them, in zones with daylight
// saving time too (the hours a clock change skips or repeats aside).
TEST(DosStampToTime, AgreesWithMktimeInZonesWithDaylightSaving) {
    const char *saved = getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Australia/Sydney", "UTC"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (unsigned year = 0; year < 128; year += 9) {
            for (unsigned month = 1; month <= 12; ++month) {
                for (unsigned day : {1u, 15u, 28u}) {
                    for (unsigned hour : {0u, 1u, 2u, 3u, 12u, 23u}) {
                        const unsigned date = (year << 9) | (month << 5) | day;
                        const unsigned time = (hour << 11) | (30u << 5) | 7u;
                        std::tm tm{};
                        tm.tm_isdst = -1;
                        tm.tm_year = static_cast<int>(year) + 80;
                        tm.tm_mon = static_cast<int>(month) - 1;
                        tm.tm_mday = static_cast<int>(day);
                        tm.tm_hour = static_cast<int>(hour);
                        tm.tm_min = 30;
                        tm.tm_sec = 14;
                        const std::time_t expected = mktime(&tm);
                        // mktime's answer for a skipped or repeated hour is its own choice.
                        if (tm.tm_hour != static_cast<int>(hour)) continue;
                        std::tm check{};
                        const std::time_t hourBefore = expected - 3600, hourAfter = expected + 3600;
                        localtime_r(&hourBefore, &check);
                        const long before = check.tm_gmtoff;
                        localtime_r(&hourAfter, &check);
                        if (before != check.tm_gmtoff) continue;
                        EXPECT_EQ(DosStampToTime(date, time), expected) << zone << " " << date << " " << time;
                    }
                }
            }
        }
    }
    if (saved) setenv("TZ", savedZone.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// The converter of a mount gives DosStampToTime's answer for every stamp,
// on the days of clock changes and with fields that carry into the next
// day too.
TEST(DosStampConverter, AgreesWithDosStampToTime) {
    const char *saved = getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu", "UTC"}) {
        setenv("TZ", zone, 1);
        tzset();
        DosStampConverter converter;
        int mismatches = 0;
        for (unsigned year : {7u, 26u, 44u}) {  // 1987, 2006, 2024
            for (unsigned month = 1; month <= 12; ++month) {
                for (unsigned day = 1; day <= 31; ++day) {
                    const unsigned date = (year << 9) | (month << 5) | day;
                    for (unsigned hour = 0; hour < 32; ++hour) {
                        for (unsigned minute : {0u, 1u, 30u, 59u, 63u}) {
                            for (unsigned halfSeconds : {0u, 29u, 31u}) {
                                const unsigned time = (hour << 11) | (minute << 5) | halfSeconds;
                                if (converter.Convert(date, time) != DosStampToTime(date, time) && ++mismatches < 5) {
                                    ADD_FAILURE() << zone << " " << date << " " << time;
                                }
                            }
                        }
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << zone;
    }
    if (saved) setenv("TZ", savedZone.c_str(), 1); else unsetenv("TZ");
    tzset();
}
