// The archive tester inside a run: a recording -TT tester, the real unzip,
// a failing tester, and a default tester too old for Zip64.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <zlib.h>

#include "archive/archive_tester.h"
#include "engine.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"
#include "support/message_capture.h"
#include "support/scratch_dir.h"

namespace {

// engine_main's exit code, and the full text the engine wrote to its message stream during the
// run.
struct run_outcome {
    int code;
    std::string messages;
};

// The probe lambda in run_with captures nothing and reaches the test's action and the message file
// only through these two globals. run_with sets both before each run.
std::function<void()> probe_action;
std::FILE *probe_messages = nullptr;

// Runs engine_main on the words (command word added) with the action done
// right after the option loop; the messages go to a file the test reads.
run_outcome run_with(std::vector<std::string> words, std::function<void()> action) {
    // The action is moved into the global before engine_main starts, so it outlives this frame's
    // use of it. The previous test's action is replaced here.
    probe_action = std::move(action);
    probe_messages = std::tmpfile();
    // Messages are pointed at the temporary file, then the action runs. If the action returns
    // normally, the run ends with code_ok. An action that ends the run on its own gives its own
    // code instead, which is why the failing tester's run returns 8.
    run_phase_probe = [] {
        run.frame.message_stream = probe_messages;
        probe_action();
        end_run(code_ok);
    };
    // engine_main reads words as argv, so argv[0] must be the command word and the options start
    // at argv[1].
    words.insert(words.begin(), "zip");
    // Each pointer comes from a string in words, so words must not change until engine_main
    // returns. A final null pointer ends the list as in a real argv, and argc counts the words
    // without it.
    std::vector<char *> vector;
    for (std::string &word : words) vector.push_back(word.data());
    vector.push_back(nullptr);
    run_outcome outcome{engine_main(static_cast<int>(words.size()), vector.data()), ""};
    // The probe is cleared so that later engine_main calls in the same process run without the
    // action.
    run_phase_probe = nullptr;
    // The whole file is read before fclose, and a std::tmpfile file is removed when it is closed.
    outcome.messages = stream_text(probe_messages);
    std::fclose(probe_messages);
    return outcome;
}

// A tester that writes its arguments, each ended by a NUL, to record and
// exits with the status given.
std::string write_recorder(const scratch_dir &dir, const std::string &name, int status) {
    // The shell loop writes every argument followed by a NUL byte into the record file. Arguments
    // holding spaces, quotes or newlines therefore come back exactly as received. The record path
    // sits inside single quotes in the script.
    const std::string script = dir.write(name, "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > '" +
                                                   dir.path("record") + "'\nexit " + std::to_string(status) + "\n");
    // The tester is run as a program, so the script must be executable.
    chmod(script.c_str(), 0755);
    return script;
}

// Splits the record file at NUL bytes. For example "a\0b c\0" gives {"a", "b c"}. Any text after
// the last NUL would be dropped, but write_recorder ends every argument with a NUL.
std::vector<std::string> recorded(const scratch_dir &dir) {
    std::vector<std::string> arguments;
    std::string current;
    for (char c : scratch_dir::read(dir.path("record"))) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return arguments;
}

// Appends the low `bytes` bytes of value, least significant first. For example, 0x0102 with 2
// gives "\x02\x01". Higher bits are dropped.
void put_le(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A one-entry archive with the entry stored, made here so the test does
// not lean on the engine's own writer.
std::string stored_zip(const std::string &name, const std::string &data) {
    // The zlib CRC-32 of the data, starting from 0. It goes into both the local and the central
    // header so a tester can check the data against it.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
    const uint32_t size = static_cast<uint32_t>(data.size());
    const uint32_t name_length = static_cast<uint32_t>(name.size());
    std::string zip;
    // The local header: signature, version 10, flags 0, method 0 (stored) and time and date 0,
    // then the CRC. Compressed and uncompressed sizes are equal because the data is stored. Then
    // the name length and no extra field, followed by the name and the raw data.
    put_le(zip, 0x04034b50, 4);
    put_le(zip, 10, 2); put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 0, 4);
    put_le(zip, crc, 4); put_le(zip, size, 4); put_le(zip, size, 4);
    put_le(zip, name_length, 2); put_le(zip, 0, 2);
    zip += name + data;
    // The central directory begins right after the entry's data. The end record stores this
    // offset.
    const uint32_t directory_offset = static_cast<uint32_t>(zip.size());
    // The central header repeats the CRC, sizes and name length. The local header's offset is
    // written as 0 because the only entry starts the file.
    put_le(zip, 0x02014b50, 4);
    put_le(zip, 0x031e, 2); put_le(zip, 10, 2); put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 0, 4);
    put_le(zip, crc, 4); put_le(zip, size, 4); put_le(zip, size, 4);
    put_le(zip, name_length, 2); put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 0, 2);
    put_le(zip, 0x81a40000, 4); put_le(zip, 0, 4);
    zip += name;
    // For "a.txt" this is the 46-byte fixed central header plus 5 name bytes, 51 in all.
    const uint32_t directory_size = static_cast<uint32_t>(zip.size()) - directory_offset;
    // The end record: both disk numbers 0, one entry on this disk and one in total, then the
    // directory's size and offset, and no archive comment.
    put_le(zip, 0x06054b50, 4);
    put_le(zip, 0, 2); put_le(zip, 0, 2); put_le(zip, 1, 2); put_le(zip, 1, 2);
    put_le(zip, directory_size, 4); put_le(zip, directory_offset, 4); put_le(zip, 0, 2);
    return zip;
}

// The template puts the password at {p} and the archive path at {}. Both strings hold quotes, $,
// ;, backquotes, a newline and brace text. The record shows each arriving as one argument,
// unchanged, and the absence of the pwned file shows no shell ran it. The "{p}" inside the path is
// not substituted again. The OK message names arch.zip, the run's archive name, rather than the
// path tested.
TEST(ArchiveTester, RecordingTesterGetsPathAndPasswordIntactAsSingleArguments) {
    scratch_dir dir;
    const std::string tester = write_recorder(dir, "recorder", 0);
    const std::string password = "p w'\"$HOME;`touch pwned`\n{}";
    const std::string path = dir.path("we ird'\"$x;`touch pwned`\n{p}.zip");
    const run_outcome outcome = run_with({"-TT", tester + " --pw {p} -t {} --end", "-P", password, "arch.zip"},
                                         [&] { test_archive_with_unzip(path.c_str()); });
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
    EXPECT_EQ(recorded(dir), (std::vector<std::string>{"--pw", password, "-t", path, "--end"}));
    EXPECT_EQ(outcome.messages, "test of arch.zip OK\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("pwned")));
}

// A template with no {} gets the path as its last argument. A path starting with '-' gets "./" in
// front, so the tester cannot read it as an option. -q keeps the OK message out, so the messages
// are empty.
TEST(ArchiveTester, TemplateWithoutPlaceholderGetsThePathLastAndADashPathGetsDotSlash) {
    scratch_dir dir;
    const std::string tester = write_recorder(dir, "recorder", 0);
    const run_outcome outcome =
        run_with({"-q", "-TT", tester, "arch.zip"}, [&] { test_archive_with_unzip("-rf odd.zip"); });
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
    EXPECT_EQ(recorded(dir), (std::vector<std::string>{"./-rf odd.zip"}));
    EXPECT_EQ(outcome.messages, "");
}

// The tester exits with status 3, and the run ends with code 8. The messages report the failure
// but contain neither the password nor the tester's command.
TEST(ArchiveTester, FailingTesterEndsTheRunWithCode8AndNeverShowsTheCommand) {
    scratch_dir dir;
    const std::string tester = write_recorder(dir, "failing", 3);
    const run_outcome outcome = run_with({"-q", "-TT", tester + " {p} {}", "-P", "hunter2", "arch.zip"},
                                         [&] { test_archive_with_unzip(dir.path("x.zip").c_str()); });
    EXPECT_EQ(outcome.code, 8);
    EXPECT_NE(outcome.messages.find("test of arch.zip FAILED\n"), std::string::npos) << outcome.messages;
    EXPECT_NE(outcome.messages.find("(original files unmodified)"), std::string::npos) << outcome.messages;
    EXPECT_EQ(outcome.messages.find("hunter2"), std::string::npos) << outcome.messages;
    EXPECT_EQ(outcome.messages.find(tester), std::string::npos) << outcome.messages;
}

// With no -TT, the default tester found on PATH is used. The archive from stored_zip passes. The
// same bytes with one byte flipped fail and end the run with code 8.
TEST(ArchiveTester, RealUnzipPassesAGoodArchiveAndFailsADamagedOne) {
    scratch_dir dir;
    std::string bytes = stored_zip("a.txt", "hello hello hello\n");
    const std::string good = dir.write("good.zip", bytes);
    run_outcome outcome = run_with({"good.zip"}, [&] { test_archive_with_unzip(good.c_str()); });
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
    EXPECT_EQ(outcome.messages, "test of good.zip OK\n");

    // The byte is XORed with 0x55, so it always changes, whatever its value.
    bytes[32] = static_cast<char>(bytes[32] ^ 0x55);  // inside the entry's data
    const std::string bad = dir.write("bad.zip", bytes);
    outcome = run_with({"bad.zip"}, [&] { test_archive_with_unzip(bad.c_str()); });
    EXPECT_EQ(outcome.code, 8);
    EXPECT_NE(outcome.messages.find("test of bad.zip FAILED"), std::string::npos) << outcome.messages;
}

// A default tester found on PATH whose version line says 5.52.
class old_tester_path {
public:
    // Puts the scratch directory ahead of PATH so the fake unzip is found first. The fake prints a
    // 5.52 version line and exits 0. The destructor restores the saved PATH, so later tests see
    // the real one.
    explicit old_tester_path(const scratch_dir &dir) : saved_(std::getenv("PATH")) {
        const std::string fake = dir.write("unzip", "#!/bin/sh\necho 'UnZip 5.52 of 28 February 2005'\nexit 0\n");
        chmod(fake.c_str(), 0755);
        setenv("PATH", (dir.path() + ":" + saved_).c_str(), 1);
    }
    ~old_tester_path() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// archive_needs_zip64 makes the version of the default tester matter. The 5.52 fake leads to two
// warnings, the archive name in parentheses, and code 8. The second run probes the same fake
// without a Zip64 archive: probe_unzip_version returns 1, and the run still ends with code 0 and
// no messages.
TEST(ArchiveTester, DefaultTesterTooOldForZip64EndsTheRunButTestsOtherArchives) {
    scratch_dir dir;
    const old_tester_path path(dir);
    run_outcome outcome = run_with({"a.zip"}, [] {
        run.output.archive_needs_zip64 = 1;
        test_archive_with_unzip("a.zip");
    });
    EXPECT_EQ(outcome.code, 8);
    EXPECT_NE(outcome.messages.find("zip warning: Found UnZip version 5.52\n"), std::string::npos);
    EXPECT_NE(outcome.messages.find("zip warning: Need UnZip 6.00 or later to test this Zip64 archive\n"),
              std::string::npos);
    EXPECT_NE(outcome.messages.find("(a.zip)"), std::string::npos) << outcome.messages;

    outcome = run_with({"a.zip"}, [] { EXPECT_EQ(probe_unzip_version("unzip"), 1); });
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.messages, "");
}

// A split that cannot be put in place stays, announced, under its
// temporary name; the run's other temporary file is removed.
TEST(ReplaceSplitFile, FailureKeepsTheFinishedSplitAndRemovesTheOtherTemporaryFile) {
    // Each row picks which of the two registered temporary files is passed to replace_split_file.
    // The other file is the one expected to be removed.
    struct row {
        bool failing_split_is_kept_one;
    };
    for (const row r : {row{false}, row{true}}) {
        SCOPED_TRACE(r.failing_split_is_kept_one ? "the kept split fails" : "the current split fails");
        scratch_dir dir;
        const std::string current = dir.write("ziCURRENT", "current split");
        const std::string kept = dir.write("ziKEPT", "kept split");
        const std::string failing = r.failing_split_is_kept_one ? kept : current;
        const std::string other = r.failing_split_is_kept_one ? current : kept;
        // The target's directory does not exist, so the move cannot succeed.
        const std::string final_path = dir.path("missing-dir/a.z01");
        const run_outcome outcome = run_with({"a.zip"}, [&] {
            run.output.temp_archive_path.set_temporary(current);
            run.output.local_header_split_path.set_temporary(kept);
            replace_split_file(failing.c_str(), final_path.c_str());
        });
        // The failing file keeps its contents under its temporary name and is named in the
        // warning. The other temporary file is removed, and the run ends with a nonzero code.
        EXPECT_NE(outcome.code, 0);
        EXPECT_NE(outcome.messages.find("zip warning: new zip file left as: " + failing), std::string::npos)
            << outcome.messages;
        EXPECT_NE(outcome.messages.find("(was replacing split file)"), std::string::npos) << outcome.messages;
        EXPECT_EQ(scratch_dir::read(failing), r.failing_split_is_kept_one ? "kept split" : "current split");
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

// On success the bytes arrive under a.z01 with archive_mode's permissions, 0640, and the temporary
// name is gone.
TEST(ReplaceSplitFile, SuccessMovesTheSplitToItsName) {
    scratch_dir dir;
    const std::string temp = dir.write("ziSPLIT", "split bytes");
    const run_outcome outcome = run_with({"a.zip"}, [&] {
        run.output.temp_archive_path.set_temporary(temp);
        run.update.archive_mode = 0640;
        EXPECT_EQ(replace_split_file(temp.c_str(), dir.path("a.z01").c_str()), 0);
        // The path is cleared after the move because no file remains under the temporary name.
        run.output.temp_archive_path.clear();
    });
    EXPECT_EQ(outcome.code, 0) << outcome.messages;
    EXPECT_EQ(scratch_dir::read(dir.path("a.z01")), "split bytes");
    // The mask compares only the permission bits of st_mode.
    struct stat status {};
    ASSERT_EQ(stat(dir.path("a.z01").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
