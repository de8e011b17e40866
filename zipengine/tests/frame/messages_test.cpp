// The message writer's open-line state across the message stream, the log
// and the questions' echo on standard error, and its report of a log that
// could not be written.
#include "frame/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "frame/run_state.h"
#include "support/message_capture.h"

namespace {

// Adds a temporary log, installed as the run's log stream under the name run.log, so each test can
// compare what reached the messages with what reached the log.
class Writer : public message_capture_test {
protected:
    void SetUp() override {
        message_capture_test::SetUp();
        log = std::tmpfile();
        ASSERT_NE(log, nullptr);
        run.frame.log_stream.reset(log, "run.log");
    }

    std::FILE *log = nullptr;
};

// Standard error redirected into a temporary file for the test's time.
class stderr_capture {
public:
    // stderr is flushed before the redirect so text buffered earlier is not sent into the
    // temporary file. The descriptor saved by dup is put back and closed in the destructor.
    stderr_capture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~stderr_capture() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    // The flush moves stderr's buffered text into the file before it is read.
    std::string text() {
        std::fflush(stderr);
        return stream_text(file_);
    }

private:
    std::FILE *file_;
    int saved_;
};

// The dots written by emit_screen_piece show only in the message text. The log keeps the progress
// line's own text and gets its line end when the warning arrives.
TEST_F(Writer, DotsGoToThePersonOnlyAndLogLinesStayWhole) {
    run.settings.log_info = true;
    progress_piece(" copying: a", " copying: a");
    emit_screen_piece(" ");
    emit_screen_piece("..");
    end_progress_lines();
    emit_screen_piece(".");
    emit_warning("w", "");
    EXPECT_EQ(message_text(), " copying: a ..\n.\n        zip warning: w\n");
    EXPECT_EQ(stream_text(log), " copying: a\n        zip warning: w\n");
}

TEST_F(Writer, FinishedProgressLinesFollowTheirStreamsSettings) {
    // (messages on, -li, shown, logged)
    struct row {
        bool messages_on, log_info;
        const char *shown, *logged;
    } rows[] = {
        {true, false, "open skipping: b\n", "open"},
        {false, true, "", "open skipping: b\n"},
    };
    // Each row after the first rebuilds the fixture with TearDown and SetUp, so the previous row's
    // open lines and log contents do not carry over.
    for (const row &r : rows) {
        if (&r != rows) {
            TearDown();
            SetUp();
        }
        run.settings.messages_on = r.messages_on;
        run.settings.log_info = r.log_info;
        // Passing 0 leaves the line open, and finish_progress_line completes it on each stream
        // that is on. With -li off, the log keeps only the open text "open".
        emit_message("open", 0);
        finish_progress_line(" skipping: b", " skipping: b");
        EXPECT_EQ(message_text(), r.shown);
        EXPECT_EQ(stream_text(log), r.logged);
    }
}

TEST_F(Writer, QuestionsAreEchoedOnStandardErrorAndEndedAfterTheAnswer) {
    stderr_capture echo;
    emit_message("adding: a", 0);
    show_question("Path: ");
    end_question_lines(nullptr, true);  // not a terminal: nothing echoed the answer
    show_question("Again: ");
    // Only the first question was ended after its answer; the second still waits, so the echo has
    // no final line end yet.
    EXPECT_EQ(echo.text(), "Path: \nAgain: ");
    end_open_lines();  // the run ends while the question waits
    EXPECT_EQ(echo.text(), "Path: \nAgain: \n");
    EXPECT_EQ(message_text(), "adding: a\nPath: \nAgain: \n");
    EXPECT_EQ(stream_text(log), "adding: a\nPath: \nAgain: \n");
}

TEST_F(Writer, QuestionsOnTheMessageStreamAreNotShownTwice) {
    stderr_capture echo;
    // When the message stream is standard error itself, the echo and the message text are the same
    // stream, so the question must appear once.
    run.frame.message_stream = stderr;
    show_question("Q? ");
    end_question_lines(nullptr, false);
    EXPECT_EQ(echo.text(), "Q? \n");
}

TEST_F(Writer, ALogThatCouldNotBeWrittenIsReportedOnceByNameWhateverQuietSays) {
    // Opening /dev/full succeeds, but every write fails with ENOSPC. The warning is lost, and the
    // two check_log calls plus close_log must together give one report naming full.log, even with
    // messages off.
    std::FILE *full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    run.frame.log_stream.reset(full, "full.log");
    run.settings.messages_on = false;
    emit_warning("lost", "");
    check_log();
    check_log();
    close_log();
    EXPECT_EQ(message_text(), "        zip warning: could not write log file: full.log (No space left on device)\n");
    // close_log clears the log stream even after a failed write.
    EXPECT_FALSE(run.frame.log_stream);
}

TEST_F(Writer, AWrittenLogIsClosedWithoutAWord) {
    emit_message_line("line", "");
    check_log();
    close_log();
    EXPECT_EQ(message_text(), "line\n");
    EXPECT_FALSE(run.frame.log_stream);
}

}  // namespace
