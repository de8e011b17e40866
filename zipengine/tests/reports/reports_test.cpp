// The help, licence and version reports: their line counts and the lines
// that must read exactly so.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine.h"
#include "reports/report_output.h"
#include "phases/run_phases.h"
#include "reports/reports.h"
#include "support/case_words.h"

namespace {

// Captures what report writes to standard output, requires it to end with a line end, and splits
// it into lines without their '\n'. A line count here therefore equals the count of line ends.
std::vector<std::string> report_lines(void (*report)()) {
    testing::internal::CaptureStdout();
    report();
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the report ends with a line end";
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// rfind starting at position 0 can match only at the very start.
bool starts_with(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

TEST(ShortHelp, NoticeBannerAndUsageLines) {
    const auto lines = report_lines(print_short_help);
    // 22 lines: the notice, the banner ending in "Usage:", then the 20 entries of fixed.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_NE(lines[0].find("zip"), std::string::npos);
    EXPECT_NE(lines[0].find("-L"), std::string::npos);
    EXPECT_TRUE(starts_with(lines[1], std::string(release_name) + " "));
    EXPECT_NE(lines[1].find(release_version), std::string::npos);
    EXPECT_NE(lines[1].find(release_date), std::string::npos);
    EXPECT_TRUE(lines[1].ends_with("Usage:"));
    // The empty entry marks the one line checked loosely, by its start, "-J" and the release name.
    // The last entry is two spaces, not empty, so it is compared exactly.
    const std::vector<std::string> fixed = {
        "zip [-options] [-b path] [-t mmddyyyy] [-n suffixes] [zipfile list] [-xi list]",
        "  The default action is to add or replace zipfile entries from list, which",
        "  can include the special name - to compress standard input.",
        "  If zipfile and list are omitted, zip compresses stdin to stdout.",
        "  -f   freshen: only changed files  -u   update: only changed or new files",
        "  -d   delete entries in zipfile    -m   move into zipfile (delete OS files)",
        "  -r   recurse into directories     -j   junk (don't record) directory names",
        "  -0   store only                   -l   convert LF to CR LF (-ll CR LF to LF)",
        "  -1   compress faster              -9   compress better",
        "  -q   quiet operation              -v   verbose operation/print version info",
        "  -c   add one-line comments        -z   add zipfile comment",
        "  -@   read names from stdin        -o   make zipfile as old as latest entry",
        "  -x   exclude the following names  -i   include only the following names",
        "  -F   fix zipfile (-FF try harder) -D   do not add directory entries",
        "",  // the -A and -J line, in our own words
        "  -T   test zipfile integrity       -X   eXclude eXtra file attributes",
        "  -y   store symbolic links as the link instead of the referenced file",
        "  -e   encrypt                      -n   don't compress these suffixes",
        "  -h2  show more help",
        "  ",
    };
    for (size_t i = 0; i < fixed.size(); ++i) {
        if (fixed[i].empty()) {
            EXPECT_TRUE(starts_with(lines[2 + i], "  -A   ")) << lines[2 + i];
            EXPECT_NE(lines[2 + i].find("-J"), std::string::npos);
            EXPECT_NE(lines[2 + i].find(release_name), std::string::npos);
        } else {
            EXPECT_EQ(lines[2 + i], fixed[i]) << "usage line " << i;
        }
    }
}

TEST(ExtendedHelp, ThreeHundredFiftyLinesUnderTheHeadings) {
    const auto lines = report_lines(print_extended_help);
    ASSERT_EQ(lines.size(), 350u);
    const std::vector<std::string> headings = {
        "Basic command line:", "Some examples:", "Basic modes:", "Basic options:", "Syntax:",
        "Options and Values:", "Wildcards:", "Include and Exclude:", "Case matching:",
        "End Of Line Translation (text files only):", "Recursion:", "Date filtering:",
        "Deletion, File Sync:", "Compression:", "Encryption:",
        "Splits (archives created as a set of split files):", "Using --out (output to new archive):",
        "Copy Mode (copying from archive to archive):", "Streaming and FIFOs:", "Dots, counts:", "Logging:",
        "Testing archives:", "Fixing archives:", "Difference mode:", "DOS Archive bit (Windows only):",
        "Show files:", "Unicode:", "Self extractor:", "EBCDIC (MVS, z/OS):",
        "More option highlights (see manual for additional options and details):",
    };
    // at is never reset, so each heading is searched for after the previous one: all must exist,
    // in this order, with any lines between them.
    size_t at = 0;
    for (const auto &heading : headings) {
        while (at < lines.size() && lines[at] != heading) ++at;
        ASSERT_LT(at, lines.size()) << "heading missing or out of order: " << heading;
    }
    // The first line is a title block, not the first heading.
    EXPECT_FALSE(lines[0].empty()) << "a title block comes first";
    EXPECT_NE(lines[0], headings[0]);
}

TEST(License, FiftyEightLinesOfOurOwnTerms) {
    const auto lines = report_lines(print_license);
    ASSERT_EQ(lines.size(), 58u);
    EXPECT_NE(lines[0].find(release_name), std::string::npos);
}

class VersionReport : public ::testing::Test {
protected:
    void SetUp() override {
        // The version report shows ZIP and ZIPOPT. Their values are saved before each test and
        // restored afterwards, or unset if they were absent, so the changes made here do not reach
        // other tests.
        for (const char *name : {"ZIP", "ZIPOPT"}) {
            const char *v = std::getenv(name);
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (auto &[name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // Each variable's name and prior value; nullopt means it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(VersionReport, EveryPartInItsPlace) {
    setenv("ZIP", "-9 -q", 1);
    // An empty ZIPOPT must show as "[none]", the same as an unset one.
    setenv("ZIPOPT", "", 1);
    const auto lines = report_lines(print_version_report);
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[0], report_lines(print_short_help)[0]) << "the notice line of the short usage";
    // The banner: seven lines, the last empty.
    EXPECT_NE(lines[1].find(release_name), std::string::npos);
    EXPECT_NE(lines[1].find(release_version), std::string::npos);
    EXPECT_NE(lines[1].find(release_date), std::string::npos);
    EXPECT_EQ(lines[7], "");
    EXPECT_TRUE(starts_with(lines[8], "Compiled with ")) << lines[8];
    EXPECT_NE(lines[8].find(" for Unix (GNU/Linux x86_64) on "), std::string::npos) << lines[8];
    EXPECT_TRUE(lines[8].ends_with("."));
    EXPECT_EQ(lines[9], "");
    const std::vector<std::string> options = {
        "        USE_EF_UT_TIME       (store Universal Time)",
        "        SYMLINK_SUPPORT      (symbolic links supported)",
        "        LARGE_FILE_SUPPORT   (can read and write large files on file system)",
        "        ZIP64_SUPPORT        (use Zip64 to store large files in archives)",
        "        UNICODE_SUPPORT      (store and read UTF-8 Unicode paths)",
        "        STORE_UNIX_UIDs_GIDs (store UID/GID sizes/values using new extra field)",
        "        UIDGID_NOT_16BIT     (old Unix 16-bit UID/GID extra field not used)",
    };
    for (size_t i = 0; i < options.size(); ++i) EXPECT_EQ(lines[11 + i], options[i]);
    // The zlib version is the one zlibVersion reports at run time.
    EXPECT_EQ(lines[18], std::string("        USE_ZLIB             (zlib version ") + zlibVersion() + ")");
    EXPECT_TRUE(starts_with(lines[19], "        [")) << lines[19];
    EXPECT_TRUE(lines[19].ends_with("]"));
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(lines[21], "Encryption notice:");
    std::string notice;
    // The notice lines are joined with spaces, so each word may sit on any of them.
    for (int i = 21; i < 28; ++i) notice += lines[i] + " ";
    EXPECT_NE(notice.find("public"), std::string::npos);
    EXPECT_NE(notice.find("TSU"), std::string::npos);
    EXPECT_EQ(lines[28], "");
    EXPECT_FALSE(lines[29].empty()) << "the heading of the environment lines";
    EXPECT_EQ(lines[30], "             ZIP:  -9 -q");
    EXPECT_EQ(lines[31], "          ZIPOPT:  [none]");
}

TEST_F(VersionReport, UnsetVariablesShowNone) {
    unsetenv("ZIP");
    unsetenv("ZIPOPT");
    const auto lines = report_lines(print_version_report);
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[30], "             ZIP:  [none]");
    EXPECT_EQ(lines[31], "          ZIPOPT:  [none]");
}

// Report lines are formats without arguments: "%%" is one "%", and any
// other "%" is printed as it stands, never read as a conversion.
TEST(ReportLine, PercentSigns) {
    testing::internal::CaptureStdout();
    // Trace: "100%% done, %s %d %%%% %" prints "100% done, %s %d %% %". Each call adds a line end,
    // so the empty line gives a bare "\n".
    print_report_line("100%% done, %s %d %%%% %");
    print_report_line("");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100% done, %s %d %% %\n\n");
}

TEST(PortVersionLine, EndsWithAnEmptyLine) {
    testing::internal::CaptureStdout();
    print_port_version_line();
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(text.ends_with(".\n\n")) << text;
}

}  // namespace

namespace {

struct report_run_case {
    std::vector<std::string> words;
    size_t stdout_lines;  // 0: no report, the run goes on
};

// Lets googletest print a case as its quoted words in failure messages.
void PrintTo(const report_run_case &c, std::ostream *out) { *out << quoted_words(c.words); }

class ReportRuns : public ::testing::TestWithParam<report_run_case> {
protected:
    // Runs stop after the option loop: a report ends a run before that.
    void SetUp() override {
        probe_reached = false;
        // The probe fires only once a run gets past its option loop, so probe_reached tells
        // whether the run went on.
        run_phase_probe = [] { probe_reached = true; };
    }
    void TearDown() override { run_phase_probe = nullptr; }
    // Static so the captureless lambda can set it.
    static inline bool probe_reached = false;
};

// The report goes to standard output and ends the run with code 0 inside
// the option loop; the run's captured text stays empty.
TEST_P(ReportRuns, PrintToStdoutAndEndTheRun) {
    // A run that leaves text behind first, so a stale capture would show.
    char zip[] = "zip", p[] = "-p", a[] = "a.zip";
    char *warn_words[] = {zip, p, a, nullptr};
    // "zip -p a.zip" returns 0 but leaves text in result_buffer, which the report run that follows
    // must clear.
    ASSERT_EQ(engine_main(3, warn_words), 0);
    ASSERT_NE(std::string(result_buffer), "");
    // The warm-up run got past its options and set the flag, so it is cleared before the run under
    // test.
    probe_reached = false;

    std::vector<std::string> all = {"zip"};
    all.insert(all.end(), GetParam().words.begin(), GetParam().words.end());
    std::vector<char *> argv;
    // engine_main takes char pointers, so argv points into the strings held by all, which outlive
    // the call.
    for (auto &w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int code = engine_main(static_cast<int>(all.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(result_buffer), "");
    // The counts of line ends match the sizes checked above: 22 short help, 350 extended help, 58
    // licence, 32 version.
    EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), GetParam().stdout_lines) << out;
    EXPECT_EQ(probe_reached, GetParam().stdout_lines == 0) << "only a run without a report gets past its options";
}

// "-v" alone asks for the version report. Followed by a name, after a name, joined as "-qv" or
// spelled "--verbose", it is not a report, and the run goes on. A help option ends the run even
// after an archive name.
const report_run_case report_run_cases[] = {
    {{"-h"}, 22},        {{"-H"}, 22},        {{"-?"}, 22},       {{"--help"}, 22},   {{"a.zip", "-h"}, 22},
    {{"-h2"}, 350},      {{"-hh"}, 350},      {{"-HH"}, 350},     {{"--more-help"}, 350},
    {{"-L"}, 58},        {{"--license"}, 58}, {{"-v"}, 32},       {{"--version"}, 32},
    {{"-v", "a.zip"}, 0}, {{"a.zip", "-v"}, 0}, {{"-qv"}, 0},      {{"--verbose"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ReportRuns, ::testing::ValuesIn(report_run_cases));

}  // namespace
