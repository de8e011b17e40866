// The run set-up as a table: a command line in, the code and the messages
// (the log's, when the case keeps one) out; then the log's naming, header
// and masked password, -sc and -so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

#include "engine.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"

namespace {

struct setup_outcome {
    int code = -1;
    std::string messages;  // the message stream
    std::string out;       // standard output (the log on "-", -so)
    std::string state;     // what the probe saw after the set-up
};

std::FILE *probe_messages = nullptr;
std::function<std::string()> probe_state;
std::string probe_seen;

// Standard output goes to a file for the time of one run: never a terminal,
// and what the run prints there can be read.
class stdout_to_file {
public:
    explicit stdout_to_file(const std::string &path) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
    }
    ~stdout_to_file() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

// Runs the option loop and the run set-up on the words inside dir, then
// ends the run.
setup_outcome set_up(const scratch_dir &dir, std::vector<std::string> words,
                     std::function<std::string()> state = nullptr) {
    setup_outcome outcome;
    probe_messages = std::tmpfile();
    probe_state = std::move(state);
    probe_seen.clear();
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    {
        const stdout_to_file redirect(dir.path("stdout.txt"));
        run_phase_probe = [] {
            run.frame.message_stream = probe_messages;
            run_setup();
            if (probe_state) probe_seen = probe_state();
            end_run(code_ok);
        };
        words.insert(words.begin(), "zip");
        std::vector<char *> vector;
        for (std::string &word : words) vector.push_back(word.data());
        vector.push_back(nullptr);
        outcome.code = engine_main(static_cast<int>(words.size()), vector.data());
        run_phase_probe = nullptr;
    }
    std::filesystem::current_path(before);
    outcome.messages = stream_text(probe_messages);
    std::fclose(probe_messages);
    outcome.out = scratch_dir::read(dir.path("stdout.txt"));
    outcome.state = probe_seen;
    return outcome;
}

std::string joined(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

struct setup_case {
    std::vector<std::string> words;
    int code;
    std::string text;  // in the log "run.log" when the words keep one, else in the messages
};

TEST(RunSetup, RefusalsAndCorrections) {
    const std::string fix_warning = "        zip warning: fix options -F and -FF require --out:\n"
                                    "                     zip -F indamagedarchive --out outfixedarchive\n";
    const setup_case cases[] = {
        {{"-P", "", "a.zip", "f"}, 16, "(zero length password not allowed)"},
        {{"-pp", "a.b", "a.zip", "f"}, 16,
         "(option -pp (--prefix_path), only alphanum and \"!@#$%^&()-_=+/[]{}|\" allowed)"},
        {{"-pp", "a\tb", "a.zip", "f"}, 16, "(option -pp (--prefix_path), non-print char in prefix)"},
        {{"-s", "100k", "-O", "out.zi", "a.zip"}, 16, "(archive name must end in .zip for splits)"},
        {{"-s", "100k", "-O", "OUT.ZIP", "a.zip"}, 18, "(a.zip)"},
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
        {{"-s", "0", "-d", "-O", "o.zi", "a.zip", "f"}, 18, "(a.zip)"},
        {{"-n", "", "a.zip", "f"}, 16, "(missing suffix list)"},
        {{"-lf", "-", "-", "f"}, 16, "(cannot send both zip and log output to stdout)"},
        {{"-lf", "-", "-la", "a.zip", "f"}, 16, "(cannot use -la when logging to stdout)"},
        {{"-lf", "-", "-v", "a.zip", "f"}, 16, "(cannot use -v when logging to stdout)"},
        {{"-lf", "no/such/dir/x", "a.zip", "f"}, 16, "(could not open logfile 'no/such/dir/x.log')"},
        {{"-@", "-lf", "run"}, 16, "(can't use - and -@ together)"},
        // Corrections warn and go on (the archive is new, so the run goes on).
        {{"-lf", "run", "-d", "-0", "a.zip", "f"}, 0, "zip warning: invalid option(s) used with -d; ignored.\n"},
        {{"-lf", "run", "-d", "-P", "pw", "a.zip", "f"}, 0, "zip warning: invalid option(s) used with -d; ignored.\n"},
        {{"-lf", "run", "-d", "-9", "a.zip", "f"}, 0, "zip warning: a.zip not found or empty\n"},
        {{"-lf", "run", "-U", "-r", "-O", "o.zip", "a.zip"}, 18,
         "zip warning: can't set method, move, recurse, or comments with copy mode.\n"},
        {{"-lf", "run", "-y", "-k", "a.zip", "f"}, 0, "zip warning: can't use -y with -k, -y ignored\n"},
        {{"-lf", "run", "-F", "-A", "-O", "o.zip", "a.zip"}, 18, "zip warning: can't use -F with -A, -F ignored\n"},
        {{"-lf", "run", "-FF", "-A", "-O", "o.zip", "a.zip"}, 18, "zip warning: can't use -FF with -A, -FF ignored\n"},
        {{"-lf", "run", "-T", "-", "f"}, 0, "zip warning: can't use -T on stdout, -T ignored\n"},
        // -s 0 means no splitting, also after another -s.
        {{"-s", "100k", "-s", "0", "-d", "a.zip", "f"}, 0, "a.zip not found or empty"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const setup_case &c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + joined(c.words));
        const scratch_dir dir;
        const setup_outcome outcome = set_up(dir, c.words);
        const bool logged = std::find(c.words.begin(), c.words.end(), "run") != c.words.end();
        const std::string text = logged ? scratch_dir::read(dir.path("run.log")) : outcome.messages;
        EXPECT_EQ(outcome.code, c.code) << outcome.messages;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

TEST(RunSetup, NoCorrectionWhereNothingIsIgnored) {
    const scratch_dir dir;
    const setup_outcome outcome = set_up(dir, {"-lf", "run", "-d", "-9", "a.zip", "f"});
    EXPECT_EQ(scratch_dir::read(dir.path("run.log")).find("ignored"), std::string::npos);
}

TEST(RunSetup, SettingsTheSetupLeaves) {
    struct row {
        std::vector<std::string> words;
        const char *state;
    };
    const auto describe = [] {
        const engine_settings &s = run.settings;
        return "action=" + std::to_string(static_cast<int>(s.run_action)) +
               " copy_all=" + std::to_string(run.setup.copy_all_entries) +
               " stdout=" + std::to_string(run.setup.archive_on_stdout) +
               " split=" + std::to_string(static_cast<int>(s.split_mode)) + ":" + std::to_string(s.split_size) +
               " suffixes=" + s.store_suffixes.value_or("none") + " dots=" + std::to_string(s.dot_size) +
               " password=" + (s.encryption_password ? "set" : "none");
    };
    const row rows[] = {
        {{"a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=0:0 suffixes=.Z:.zip:.zoo:.arc:.lzh:.arj dots=0 password=none"},
        {{"-9", "-v", "a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=0:0 suffixes=none dots=10485760 password=none"},
        {{"-n", ";", "a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=0:0 suffixes=none dots=0 password=none"},
        {{"-n", ".gz", "-s", "64k", "a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=1:65536 suffixes=.gz dots=0 password=none"},
        {{"-s", "100k", "-s", "-", "a.zip", "f"}, "action=1 copy_all=0 stdout=0 split=0:0 suffixes=.Z:.zip:.zoo:.arc:.lzh:.arj dots=0 password=none"},
        {{"-d", "-P", "pw", "a.zip", "f"}, "action=0 copy_all=0 stdout=0 split=0:0 suffixes=.Z:.zip:.zoo:.arc:.lzh:.arj dots=0 password=none"},
        {{"-", "f"}, "action=1 copy_all=0 stdout=1 split=0:0 suffixes=.Z:.zip:.zoo:.arc:.lzh:.arj dots=0 password=none"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + joined(rows[i].words));
        const scratch_dir dir;
        const setup_outcome outcome = set_up(dir, rows[i].words, describe);
        EXPECT_EQ(outcome.code, 0) << outcome.messages;
        EXPECT_EQ(outcome.state, rows[i].state);
    }
}

TEST(RunSetup, LogNamesGetALogSuffixOnlyWithoutADotInTheLastComponent) {
    const std::pair<const char *, const char *> rows[] = {
        {"log", "log.log"}, {"dir.d/log", "dir.d/log.log"}, {"a.txt", "a.txt"}};
    for (const auto &[given, file] : rows) {
        SCOPED_TRACE(given);
        const scratch_dir dir;
        std::filesystem::create_directory(dir.path("dir.d"));
        set_up(dir, {"-lf", given, "a.zip", "f"});
        EXPECT_TRUE(std::filesystem::exists(dir.path(file)));
    }
}

TEST(RunSetup, LogHeaderShowsTheWordsWithThePasswordMasked) {
    const scratch_dir dir;
    dir.write("run.log", "earlier run\n");
    set_up(dir, {"-la", "-lf", "run", "-P", "se cret", "-Pother", "a.zip", "my file"});
    const std::string log = scratch_dir::read(dir.path("run.log"));
    EXPECT_EQ(log.rfind("earlier run\n---------\nZip log opened ", 0), 0u) << log;
    EXPECT_NE(log.find("command line arguments:\n -la -lf run -P ******** -P******** a.zip \"my file\" \n\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("cret"), std::string::npos);
    EXPECT_EQ(log.find("other"), std::string::npos);
}

TEST(RunSetup, LogOnStandardOutputTakesTheMessagesButNotTheErrors) {
    const scratch_dir dir;
    const setup_outcome outcome = set_up(dir, {"-lf", "-", "-y", "-k", "-P", "", "a.zip", "f"});
    EXPECT_EQ(outcome.code, 16);
    EXPECT_EQ(outcome.messages, "\nzip error: Invalid command arguments (zero length password not allowed)\n");
    EXPECT_EQ(outcome.out, "\nzip error: Invalid command arguments (zero length password not allowed)\n");
}

TEST(RunSetup, ShowCommandMasksThePasswordAndEndsWithCode9) {
    const scratch_dir dir;
    const setup_outcome outcome = set_up(dir, {"-sc", "-P=hunter2", "a.zip", "two words"});
    EXPECT_EQ(outcome.code, 9);
    EXPECT_EQ(outcome.messages, "command line:\n'zip'  '-sc'  '-P=********'  'a.zip'  'two words'  \n"
                                "\nzip error: Interrupted (show command line)\n");
}

TEST(RunSetup, ShowOptionsPrintsTheTableOnStandardOutput) {
    const scratch_dir dir;
    const setup_outcome outcome = set_up(dir, {"-so"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.messages, "");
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
    const setup_outcome outcome = set_up(dir, {"-q", "-sd", "-", "f"});
    EXPECT_NE(outcome.messages.find("sd: Command line read\nsd: Zipping to stdout\nsd: Reading archive\n"),
              std::string::npos)
        << outcome.messages;
}

void put_le(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An archive of two splits made by hand: a.z01 holds the one stored entry,
// a.zip the central directory and the end record.
void write_two_split_archive(const scratch_dir &dir) {
    const std::string name = "f.txt";
    const std::string data(70000, 'x');
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
    const uint32_t size = static_cast<uint32_t>(data.size());
    std::string first;
    put_le(first, 0x04034b50, 4);
    put_le(first, 10, 2); put_le(first, 0, 2); put_le(first, 0, 2); put_le(first, 0, 4);
    put_le(first, crc, 4); put_le(first, size, 4); put_le(first, size, 4);
    put_le(first, 5, 2); put_le(first, 0, 2);
    first += name + data;
    dir.write("a.z01", first);
    std::string last;
    put_le(last, 0x02014b50, 4);
    put_le(last, 0x031e, 2); put_le(last, 10, 2); put_le(last, 0, 2); put_le(last, 0, 2); put_le(last, 0, 4);
    put_le(last, crc, 4); put_le(last, size, 4); put_le(last, size, 4);
    put_le(last, 5, 2); put_le(last, 0, 2); put_le(last, 0, 2); put_le(last, 0, 2); put_le(last, 0, 2);
    put_le(last, 0x81a40000, 4); put_le(last, 0, 4);
    last += name;
    const uint32_t directory_size = static_cast<uint32_t>(last.size());
    put_le(last, 0x06054b50, 4);
    put_le(last, 1, 2); put_le(last, 1, 2); put_le(last, 1, 2); put_le(last, 1, 2);
    put_le(last, directory_size, 4); put_le(last, 0, 4); put_le(last, 0, 2);
    dir.write("a.zip", last);
}

TEST(RunSetup, SplitInputGivesItsSplitSizeUnlessTheCommandLineSaysOtherwise) {
    const auto split_state = [] {
        return std::to_string(static_cast<int>(run.settings.split_mode)) + ":" +
               std::to_string(run.settings.split_size) + " entries=" + std::to_string(run.entries.entry_count());
    };
    struct row {
        std::vector<std::string> words;
        const char *state;
        const char *message;
    };
    // The first split is 70035 bytes: a 30-byte header, the name, the data.
    const row rows[] = {
        {{"-sv", "-O", "b.zip", "a.zip"}, "1:70035 entries=1", "splitsize = 70035\n"},
        {{"-s", "0", "-O", "b.zip", "a.zip"}, "0:0 entries=1", ""},
        {{"-s", "64k", "-O", "b.zip", "a.zip"}, "1:65536 entries=1", ""},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + joined(rows[i].words));
        const scratch_dir dir;
        write_two_split_archive(dir);
        const setup_outcome outcome = set_up(dir, rows[i].words, split_state);
        EXPECT_EQ(outcome.code, 0) << outcome.messages;
        EXPECT_EQ(outcome.state, rows[i].state);
        if (*rows[i].message) {
            EXPECT_NE(outcome.messages.find(rows[i].message), std::string::npos) << outcome.messages;
        }
    }
}

TEST(RunSetup, MissingFirstSplitEndsTheRunWithCode18AndNoReport) {
    const scratch_dir dir;
    write_two_split_archive(dir);
    std::filesystem::remove(dir.path("a.z01"));
    const setup_outcome outcome = set_up(dir, {"-O", "b.zip", "a.zip"});
    EXPECT_EQ(outcome.code, 18);
    EXPECT_EQ(outcome.messages, "        zip warning: Could not get info for input split: a.z01\n");
}

}  // namespace
