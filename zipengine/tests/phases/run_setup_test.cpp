// The run set-up as a table: a command line in, the code and the messages
// (the log's, when the case keeps one) out; then the log's naming, header
// and masked password, -sc and -so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "phases/run_setup_harness.h"

namespace {

struct setup_case {
    std::vector<std::string> words;
    // Every row of Refusals expects 16.
    int code;
    std::string text;  // in the log "run.log" when the words keep one, else in the messages
};

TEST(RunSetup, Refusals) {
    // -F without --out prints this usage hint before the error line.
    const std::string fix_warning = "        zip warning: fix options -F and -FF require --out:\n"
                                    "                     zip -F indamagedarchive --out outfixedarchive\n";
    // The two -T and -sp rows differ only in order and both are refused. The -lf no/such/dir/x row
    // shows .log added before the open fails. The -@ row holds run, so its reason is sought in
    // run.log, which must already be open. The last three rows compare the log name with the
    // archive or with the --out name.
    const setup_case cases[] = {
        {{"-P", "", "a.zip", "f"}, 16, "(zero length password not allowed)"},
        {{"-pp", "a.b", "a.zip", "f"}, 16,
         "(option -pp (--prefix_path), only alphanum and \"!@#$%^&()-_=+/[]{}|\" allowed)"},
        {{"-pp", "a\tb", "a.zip", "f"}, 16, "(option -pp (--prefix_path), non-print char in prefix)"},
        {{"-s", "100k", "-O", "out.zi", "a.zip"}, 16, "(archive name must end in .zip for splits)"},
        {{"-F", "a.zip"}, 16, fix_warning + "\nzip error: Invalid command arguments (fix options require --out)"},
        {{"-F", "--out", "o.zip", "a.zip", "f"}, 16, "(no other actions allowed when fixing archive (-F or -FF))"},
        {{"-FF", "-DF", "a.zip"}, 16, "(can't use --diff (-DF) with fix (-F or -FF))"},
        {{"-U", "a.zip"}, 16, "(-U (--copy) requires -O (--out))"},
        {{"-DF", "a.zip", "f"}, 16, "(-DF (--diff) requires -O (--out))"},
        {{"-DF", "-d", "-O", "o.zip", "a.zip", "f"}, 16, "(can't use --diff (-DF) with -d or -U)"},
        {{"-O", "a.zip", "a.zip", "f"}, 16, "(--out path must be different than in path: a.zip)"},
        {{"a.zip", "-i", "*.c"}, 16, "(nothing to select from)"},
        {{"-R", "-d", "a.zip"}, 16, "(nothing to select from)"},
        {{"-d", "-s", "100k", "a.zip", "f"}, 16, "(can't create split archive with -d or -g or on stdout\n)"},
        {{"-s", "100k", "-F", "-O", "o.zip", "a.zip"}, 16, "(can't create split archive while fixing or adjusting\n)"},
        {{"-FS", "-u", "a.zip", "f"}, 16, "(can't use -d, -f, -u, -U, or -g with filesync -FS\n)"},
        {{"-u", "-", "f"}, 16, "(can't use -d, -f, -u, -U, or -g on stdout\n)"},
        {{"-s", "100k", "-", "f"}, 16, "(archive name must end in .zip for splits)"},
        {{"-s", "100k", "-g", "a.zip", "f"}, 16, "(can't create split archive with -d or -g or on stdout\n)"},
        {{"-sp", "-s", "100k", "-T", "a.zip", "f"}, 16, "(can't use -T (--test) with -sp (--split-pause))"},
        {{"-T", "-sp", "-s", "100k", "-O", "o.zip", "a.zip"}, 16, "(can't use -T (--test) with -sp (--split-pause))"},
        {{"-n", "", "a.zip", "f"}, 16, "(missing suffix list)"},
        {{"-lf", "-", "-", "f"}, 16, "(cannot send both zip and log output to stdout)"},
        {{"-lf", "-", "-la", "a.zip", "f"}, 16, "(cannot use -la when logging to stdout)"},
        {{"-lf", "-", "-v", "a.zip", "f"}, 16, "(cannot use -v when logging to stdout)"},
        {{"-lf", "no/such/dir/x", "a.zip", "f"}, 16, "(could not open logfile 'no/such/dir/x.log')"},
        {{"-@", "-lf", "run"}, 16, "(can't use - and -@ together)"},
        {{"-lf", "a.zip", "a.zip", "f"}, 16, "(log file must be different than the zip file: a.zip)"},
        {{"-la", "-lf", "a.zip", "a.zip", "f"}, 16, "(log file must be different than the zip file: a.zip)"},
        {{"-lf", "o.zip", "--out", "o.zip", "a.zip"}, 16, "(log file must be different than the zip file: o.zip)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const setup_case &c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + joined(c.words));
        const scratch_dir dir;
        const setup_outcome outcome = set_up(dir, c.words);
        // As in the reading tests, run is always the -lf argument here, so the reason is sought in
        // run.log.
        const bool logged = std::find(c.words.begin(), c.words.end(), "run") != c.words.end();
        const std::string text = logged ? scratch_dir::read(dir.path("run.log")) : outcome.messages;
        EXPECT_EQ(outcome.code, c.code) << outcome.messages;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

// log and dir.d/log get .log, the dot in dir.d being in a directory part; a.txt has a dot in its
// last component and is used as given.
TEST(RunSetup, LogNamesGetALogSuffixOnlyWithoutADotInTheLastComponent) {
    const std::pair<const char *, const char *> rows[] = {
        {"log", "log.log"}, {"dir.d/log", "dir.d/log.log"}, {"a.txt", "a.txt"}};
    for (const auto &[given, file] : rows) {
        SCOPED_TRACE(given);
        const scratch_dir dir;
        // dir.d must exist for dir.d/log.log to be opened.
        std::filesystem::create_directory(dir.path("dir.d"));
        set_up(dir, {"-lf", given, "a.zip", "f"});
        EXPECT_TRUE(std::filesystem::exists(dir.path(file)));
    }
}

TEST(RunSetup, LogHeaderShowsTheWordsWithThePasswordMasked) {
    const scratch_dir dir;
    // With -la the log is appended to: the earlier text stays first, then a dashed line and the
    // opened header.
    dir.write("run.log", "earlier run\n");
    // The words hold -P with a separate password, -P joined to its password, and a name with a
    // space.
    set_up(dir, {"-la", "-lf", "run", "-P", "se cret", "-Pother", "a.zip", "my file"});
    const std::string log = scratch_dir::read(dir.path("run.log"));
    EXPECT_EQ(log.rfind("earlier run\n---------\nZip log opened ", 0), 0u) << log;
    // Both passwords print as eight asterisks whatever their length (se cret has 7 characters,
    // other 5), and my file is quoted because of its space.
    EXPECT_NE(log.find("command line arguments:\n -la -lf run -P ******** -P******** a.zip \"my file\" \n\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cret"), std::string::npos);
    EXPECT_EQ(log.find("other"), std::string::npos);
}

TEST(RunSetup, LogOnStandardOutputTakesTheMessagesButNotTheErrors) {
    const scratch_dir dir;
    // -lf - sends the log to standard output; -y with -k would draw a correction warning, but the
    // zero-length password refuses the run first.
    const setup_outcome outcome = set_up(dir, {"-lf", "-", "-y", "-k", "-P", "", "a.zip", "f"});
    EXPECT_EQ(outcome.code, 16);
    // Messages and standard output hold the same single error line, and neither holds the -y with
    // -k warning.
    EXPECT_EQ(outcome.messages, "\nzip error: Invalid command arguments (zero length password not allowed)\n");
    EXPECT_EQ(outcome.out, "\nzip error: Invalid command arguments (zero length password not allowed)\n");
}

TEST(RunSetup, ShowCommandMasksThePasswordAndEndsWithCode9) {
    const scratch_dir dir;
    // -P=hunter2 joins the password with =; -sc prints it masked and stops the run.
    const setup_outcome outcome = set_up(dir, {"-sc", "-P=hunter2", "a.zip", "two words"});
    EXPECT_EQ(outcome.code, 9);
    // Each word, the program name included, is quoted and followed by two spaces; the run then
    // ends as interrupted with code 9.
    EXPECT_EQ(outcome.messages, "command line:\n'zip'  '-sc'  '-P=********'  'a.zip'  'two words'  \n"
                                "\nzip error: Interrupted (show command line)\n");
}

TEST(RunSetup, ShowOptionsPrintsTheTableOnStandardOutput) {
    const scratch_dir dir;
    // -so alone needs no archive: code 0, nothing in the messages, the table on standard output.
    const setup_outcome outcome = set_up(dir, {"-so"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.messages, "");
    // The table must start with its title, the column heads, their dashes and the store row; two
    // later rows are matched anywhere.
    EXPECT_EQ(outcome.out.rfind("available options:\n"
                                " sh  long               val  neg description                   \n"
                                " --  ----               ---  --- -----------                   \n"
                                " 0   store                       store                         \n",
                                0),
              0u)
        << outcome.out;
    EXPECT_NE(outcome.out.find("\n i   include            list     include only files matching patterns\n"),
              std::string::npos);
    EXPECT_NE(outcome.out.find("\n X   strip-extra             neg -X- keep all ef, -X strip but critical ef\n"),
              std::string::npos);
}

TEST(RunSetup, DebugLinesGoToTheMessagesWhateverQuietSays) {
    const scratch_dir dir;
    // Even with -q, the three sd lines reach the messages, in this order.
    const setup_outcome outcome = set_up(dir, {"-q", "-sd", "-", "f"});
    EXPECT_NE(outcome.messages.find("sd: Command line read\nsd: Zipping to stdout\nsd: Reading archive\n"),
              std::string::npos)
        << outcome.messages;
}

}  // namespace
