// The run frame in-process: reports of every code, bounded formatting,
// failures the driver cannot provoke, and the grow-mode clean-up.
#include "engine.h"
#include "frame/error_table.h"
#include "frame/run_exit.h"
#include "frame/run_frame.h"
#include "frame/run_state.h"
#include "phases/run_phases.h"
#include "support/probed_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// result_buffer holds the caller's copy of the messages of the last run.
std::string captured() { return result_buffer; }

TEST(ErrorReports, EveryCodeReportsItsMessageAndOnlyTheIoCodesTheSystemText) {
    struct row {
        engine_code code;
        const char *message;
        bool system_text;
    };
    // Codes are cast from plain integers so every numbered code with a message is covered. Codes 1
    // and 17 have no message and are checked only through their empty table entries.
    const row rows[] = {
        {static_cast<engine_code>(2), "Unexpected end of zip file", false},
        {static_cast<engine_code>(3), "Zip file structure invalid", false},
        {static_cast<engine_code>(4), "Out of memory", false},
        {static_cast<engine_code>(5), "Internal logic error", false},
        {static_cast<engine_code>(6), "Entry too big to split, read, or write", false},
        {static_cast<engine_code>(7), "Invalid comment format", false},
        {static_cast<engine_code>(8), "Zip file invalid, could not spawn unzip, or wrong unzip", false},
        {static_cast<engine_code>(9), "Interrupted", false},
        {static_cast<engine_code>(10), "Temporary file failure", true},
        {static_cast<engine_code>(11), "Input file read failure", true},
        {static_cast<engine_code>(12), "Nothing to do!", false},
        {static_cast<engine_code>(13), "Missing or empty zip file", false},
        {static_cast<engine_code>(14), "Output file write failure", true},
        {static_cast<engine_code>(15), "Could not create output file", true},
        {static_cast<engine_code>(16), "Invalid command arguments", false},
        {static_cast<engine_code>(18), "File not found or no read permission", true},
        {static_cast<engine_code>(19), "Not supported", false},
        {static_cast<engine_code>(20), "Attempt to read unsupported Zip64 archive", false},
    };
    for (const row &r : rows) {
        // errno is EACCES at each failure. Only the I/O codes put "Permission denied" before the
        // report; the others begin with a bare line end.
        int code = run_with([&] {
            errno = EACCES;
            engine_fail(r.code, "ctx");
        });
        EXPECT_EQ(code, r.code);
        std::string expected = std::string(r.system_text ? "zip I/O error: Permission denied" : "") +
                               "\nzip error: " + r.message + " (ctx)\n";
        EXPECT_EQ(captured(), expected) << "code " << r.code;
    }
    EXPECT_STREQ(error_table[0].message, "Normal successful completion");
    EXPECT_STREQ(error_table[1].message, "");
    EXPECT_STREQ(error_table[17].message, "");
}

TEST(ErrorReports, ErrnoIsTheOneAtTheFailureNotALaterOne) {
    int code = run_with([] {
        errno = ENOSPC;
        emit_message_line("a line written after the failure", ""); // may change errno
        // Setting errno again puts ENOSPC in place at the call. engine_fail writes more before its
        // report, yet the I/O line must still name the value it met on entry.
        errno = ENOSPC;
        engine_fail(code_write, "x");
    });
    EXPECT_EQ(code, 14);
    EXPECT_NE(captured().find("zip I/O error: No space left on device\n"), std::string::npos);
}

TEST(ErrorReports, EngineErrorIsAnInternalLogicError) {
    // engine_error reports code 5, with its text as the context.
    EXPECT_EQ(run_with([] { engine_error("empty name without -j or -r"); }), 5);
    EXPECT_EQ(captured(), "\nzip error: Internal logic error (empty name without -j or -r)\n");
}

TEST(ErrorReports, NullContextWritesNothingButEndsTheOpenLine) {
    // A null context gives no report at all; only the line end for the open "adding: a" is
    // written.
    EXPECT_EQ(run_with([] {
                  emit_message("adding: a", 0);
                  engine_fail(code_parms, nullptr);
              }),
              16);
    EXPECT_EQ(captured(), "adding: a\n");
}

TEST(ErrorReports, ExceptionsEscapingAPhaseEndTheRunCleanly) {
    // bad_alloc maps to code 4 and any other exception to code 5, each with a fixed context.
    EXPECT_EQ(run_with([] { throw std::bad_alloc(); }), 4);
    EXPECT_EQ(captured(), "\nzip error: Out of memory (out of memory)\n");
    EXPECT_EQ(run_with([] { throw std::runtime_error("x"); }), 5);
    EXPECT_EQ(captured(), "\nzip error: Internal logic error (unexpected exception)\n");
}

TEST(Writers, LineOrientedMessagesEndAnOpenLineFirst) {
    // With 0, pieces stay on one open line, so "12" and "34" join into 1234 while the null and
    // empty pieces add nothing. The warning then ends that line before writing its own.
    run_with([] {
        emit_message(nullptr, 0);
        emit_message("", 0);
        emit_message("12", 0);
        emit_message("34", 0);
        emit_warning("w", "!");
        emit_message("", 1); // nothing open: no empty line
        emit_message("end", 1);
        emit_message_line("line ", "suffix");
    });
    EXPECT_EQ(captured(), "1234\n        zip warning: w!\nend\nline suffix\n");
}

TEST(Writers, FormatMessageIsBoundedByTheSharedBuffer) {
    // Three buffers' worth of text is formatted into message_text_size bytes, one of which holds
    // the terminator, so the result has message_text_size - 1 characters.
    std::string huge(3 * message_text_size, 'n');
    std::string formatted;
    run_with([&] { formatted = format_message("was copying %s", huge.c_str()); });
    EXPECT_EQ(formatted.size(), message_text_size - 1);
    EXPECT_EQ(formatted.substr(0, 12), "was copying ");
}

TEST(Writers, LongContextIsReportedWhole) {
    std::string name(30000, 'n');
    // A missing file reports code 18, with the 30000-character name as its context.
    EXPECT_EQ(run_with([&] { engine_fail(code_open, name.c_str()); }), 18);
    // The report is cut by the capture limit only, which keeps its start and
    // its end.
    const std::string text = captured();
    EXPECT_LE(text.size(), 25000u);
    EXPECT_NE(text.find("\nzip error: File not found or no read permission (nnnn"), std::string::npos);
    EXPECT_TRUE(text.ends_with(std::string(1000, 'n') + ")\n"));
}

TEST(Frame, RunsWithoutAMessageFileFailWithTheirOwnReport) {
    // One ordinary run first: the undefined-behaviour sanitizer checks a
    // dynamic type through a pipe the first time it meets it, and without a
    // free descriptor it would take the run state for a broken object.
    run_with([] {});
    // Take every free descriptor, so the message file cannot be created.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    // A limit of 256 makes the loop below fill the descriptor table quickly.
    lowered.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    // /dev/null is opened until open fails, leaving no descriptor for the run's message file.
    for (;;) {
        int fd = open("/dev/null", O_RDONLY);
        if (fd < 0)
            break;
        taken.push_back(fd);
    }
    // The run must stop before its body; reaching the body marks a run that went on.
    int code = run_with([] { ADD_FAILURE() << "the run went on without its message file"; });
    // The descriptors and the old limit are given back before the checks, so later tests can open
    // files again.
    for (int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
    // Code 10 with the text for EMFILE: the report still reaches the caller without the message
    // file.
    EXPECT_EQ(code, 10);
    EXPECT_EQ(captured(), "zip I/O error: Too many open files\nzip error: Temporary file failure "
                          "(could not create the message stream)\n");
}

TEST(Frame, WordsAreCopiedAndTheCallersVectorKept) {
    char command[] = "zip", archive[] = "a.zip", name[] = "b";
    char *words[] = {command, archive, name, nullptr};
    std::vector<std::string> seen;
    // The probe runs inside the run, copies the words the frame holds and overwrites one. That
    // change must not reach the caller's array.
    probe_action = [&] {
        seen = run.frame.arg_vector;
        run.frame.arg_vector[1] = "rearranged";
    };
    run_phase_probe = [] { probe_action(); };
    EXPECT_EQ(engine_main(3, words), 0);
    run_phase_probe = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"zip", "a.zip", "b"}));
    EXPECT_STREQ(words[1], "a.zip");
    EXPECT_TRUE(run.frame.arg_vector.empty()); // released at the end
}

TEST(Frame, LocaleIsUtf8UnderTheTestLocale) {
    run_with([] {});
    // utf8_locale is set during the run from the locale the tests run under.
    EXPECT_EQ(utf8_locale, 1);
}

TEST(Frame, GrowModeFailureKeepsTheArchiveAndRestoresOnce) {
    // mkstemp makes the file the run treats as its grown archive; the run then fails while writing
    // it.
    char path[] = "/tmp/grow_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    int code = run_with([&] {
        run.output.temp_archive_stream = make_shared_stream(fopen(path, "r+"));
        run.output.temp_archive_path.set_grown_archive(path);
        errno = EIO;
        engine_fail(code_write, "was writing");
    });
    struct stat info {};
    // In grow mode a failure must keep the archive file and add one restore line naming it after
    // the report.
    EXPECT_EQ(stat(path, &info), 0) << "the archive itself was removed";
    unlink(path);
    EXPECT_EQ(code, 14);
    EXPECT_EQ(captured(), "zip I/O error: Input/output error\nzip error: Output file write failure "
                          "(was writing)\nattempting to restore " +
                              std::string(path) + " to its previous state\n");
}

TEST(Frame, KeptSplitIsRemovedWithTheTemporaryArchive) {
    char split[] = "/tmp/split_testXXXXXX", current[] = "/tmp/split_testXXXXXX";
    int fd1 = mkstemp(split), fd2 = mkstemp(current);
    ASSERT_GE(fd1, 0);
    ASSERT_GE(fd2, 0);
    close(fd1);
    close(fd2);
    run_with([&] {
        // Both files are registered as temporary, and one failure must remove the kept split along
        // with the temporary archive.
        run.output.local_header_split_stream = make_shared_stream(fopen(split, "r+"));
        run.output.local_header_split_path.set_temporary(split);
        run.output.temp_archive_stream = make_shared_stream(fopen(current, "r+"));
        run.output.temp_archive_path.set_temporary(current);
        engine_fail(code_write, nullptr);
    });
    EXPECT_NE(access(split, F_OK), 0);
    EXPECT_NE(access(current, F_OK), 0);
}

} // namespace

namespace {

// Holds the last signal the host's handler received. sig_atomic_t lets the handler write it.
volatile sig_atomic_t host_saw = 0;
extern "C" void host_handler(int signal_number) { host_saw = signal_number; }

TEST(Signals, AnInterruptThatEndedNoRunIsGivenToTheHost) {
    struct sigaction host {}, before {};
    host.sa_handler = host_handler;
    sigemptyset(&host.sa_mask);
    // The host's handler goes in first. install_run_signals replaces it, so the raised SIGTERM is
    // held as pending rather than delivered. restore_host_signals then passes it to the host and
    // clears it.
    sigaction(SIGTERM, &host, &before);
    install_run_signals();
    raise(SIGTERM);
    EXPECT_EQ(host_saw, 0);
    EXPECT_TRUE(interrupt_pending());
    restore_host_signals();
    EXPECT_EQ(host_saw, SIGTERM);
    EXPECT_FALSE(interrupt_pending());
    sigaction(SIGTERM, &before, nullptr);
}

TEST(Signals, AfterTheLastCheckAnInterruptEndsNoRunAndGoesToTheHost) {
    struct sigaction host {}, before {};
    host.sa_handler = host_handler;
    sigemptyset(&host.sa_mask);
    sigaction(SIGINT, &host, &before);
    host_saw = 0;
    install_run_signals();
    // After last_interrupt_check, an interrupt no longer ends the run; it stays pending until
    // restore_host_signals hands it to the host.
    last_interrupt_check();
    raise(SIGINT);
    check_interrupt();  // returns: the run goes on to its true end
    EXPECT_TRUE(interrupt_pending());
    restore_host_signals();
    EXPECT_EQ(host_saw, SIGINT);
    // The next run acts on interrupts again.
    install_run_signals();
    // install_run_signals starts the next run fresh, so a new SIGINT makes check_interrupt throw
    // run_exit again.
    raise(SIGINT);
    EXPECT_THROW(check_interrupt(), run_exit);
    restore_host_signals();
    // The run state is released before the test's own SIGINT action is put back.
    release_run_state();
    sigaction(SIGINT, &before, nullptr);
}

TEST(Signals, AFileSizeLimitIsAWriteErrorDuringARunOnly) {
    struct sigaction host {}, before {}, during {}, after {};
    host.sa_handler = host_handler;
    sigemptyset(&host.sa_mask);
    sigaction(SIGXFSZ, &host, &before);
    // During a run SIGXFSZ is ignored, so an oversized write returns an error instead of ending
    // the process. Afterwards the host's handler is back.
    install_run_signals();
    sigaction(SIGXFSZ, nullptr, &during);
    restore_host_signals();
    sigaction(SIGXFSZ, nullptr, &after);
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    EXPECT_EQ(after.sa_handler, host_handler);
}

} // namespace
