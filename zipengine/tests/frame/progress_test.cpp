/*
 * Drives show_running_stats_at with fixed clock readings and compares its text with the columns
 * the settings ask for: file counts, volume numbers, bytes, time to go, rate and time of day. Each
 * call ends a line the previous call left open and leaves its own line open. message_line_open and
 * log_line_open in the run state record which lines are open. Timed columns are measured from
 * stats_start_time_us, which the first call sets.
 */
#include "frame/progress.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "frame/run_state.h"
#include "support/message_capture.h"

namespace {

class RunningStats : public message_capture_test {
protected:
    std::string shown() { return message_text(); }

    // A base clock reading and a reading the given centiseconds later.
    static constexpr uint64_t start_us = 1'700'000'000'000'000;
    // One centisecond is 10000 microseconds, so after_cs(9) is start_us + 90000.
    static uint64_t after_cs(uint64_t centiseconds) { return start_us + centiseconds * 10000; }
};

TEST_F(RunningStats, CountsBytesAndVolumes) {
    run.settings.display_counts = 1;
    run.progress.files_done = 3;
    run.progress.files_total = 10;
    show_running_stats_at(start_us);
    // Three of ten files done shows the done count and then the 7 still left, each padded to three
    // places.
    EXPECT_EQ(shown(), "  3/  7 ");
    EXPECT_EQ(run.frame.message_line_open, 1);

    run.settings.display_counts = 0;
    run.settings.display_bytes = 1;
    run.settings.display_volume = 1;
    run.reader.input_split_number = 1;
    run.output.output_split_number = 4;
    run.progress.bytes_done = 2000000;
    run.progress.bytes_total = 2000000 + 10240;
    show_running_stats_at(start_us);
    // The open line from the first call is ended first.
    EXPECT_EQ(shown(), "  3/  7 \n2>5: [1.9M/ 10K] ");
}

TEST_F(RunningStats, BytesPastTheTotalShowTheExcess) {
    run.settings.display_bytes = 1;
    run.progress.bytes_done = 1500;
    run.progress.bytes_total = 1000;
    show_running_stats_at(start_us);
    // 1500 bytes done show as 1.4K (1500 / 1024 ≈ 1.46, not rounded up). The 500 past the total
    // follow a minus sign instead of a slash.
    EXPECT_EQ(shown(), "[1.4K- 500] ");
}

TEST_F(RunningStats, EstimateAppearsAfterEightCentiseconds) {
    run.settings.display_est_to_go = 1;
    run.progress.bytes_total = 2000;
    run.progress.bytes_done = 1000;
    show_running_stats_at(start_us);  // starts the clock
    EXPECT_EQ(run.progress.stats_start_time_us, start_us);
    // At 8 centiseconds the estimate is still held back, so nothing is written.
    show_running_stats_at(after_cs(8));
    EXPECT_EQ(shown(), "");
    show_running_stats_at(after_cs(9));
    // 1000 bytes in 9 cs: 11111 B/s, the last 1000 bytes in 0 s.
    EXPECT_EQ(shown(), "<  0s to go> ");
}

TEST_F(RunningStats, EstimateForms) {
    run.settings.display_est_to_go = 1;
    run.progress.stats_start_time_us = start_us;
    run.progress.bytes_done = 100;  // 100 bytes in 100 cs: 100 B/s
    struct Case {
        uint64_t seconds_to_go;
        const char *text;
    } cases[] = {
        {5, "<  5s to go> "},
        {59, "< 59s to go> "},
        {60, "<1.0m to go> "},
        {90, "<1.5m to go> "},
        {10 * 60 + 59, "<11.0m to go> "},  // 10 min 59 s: m is not above 10
        {11 * 60, "< 11m to go> "},
        {3600 + 30 * 60, "<1.5h to go> "},
        {10 * 3600 + 59 * 60, "<11.0h to go> "},
        {11 * 3600, "< 11h to go> "},
    };
    // Each case empties the message file and clears the open-line flag, so the call writes only
    // its own text. bytes_total leaves exactly seconds_to_go seconds at 100 B/s; for 90 that is
    // 9000 bytes, shown as 1.5m.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds_to_go);
        std::rewind(messages);
        ASSERT_EQ(ftruncate(fileno(messages), 0), 0);
        run.frame.message_line_open = 0;
        run.progress.bytes_total = 100 + c.seconds_to_go * 100;
        show_running_stats_at(after_cs(100));
        EXPECT_EQ(shown(), c.text);
    }
}

// A file that grew during the run puts bytes_done past bytes_total: the
// estimate must say nothing is left, not wrap to an enormous time.
TEST_F(RunningStats, EstimateWhenMoreWasDoneThanPlanned) {
    run.settings.display_est_to_go = 1;
    run.progress.stats_start_time_us = start_us;
    run.progress.bytes_done = 5000;
    run.progress.bytes_total = 4000;
    show_running_stats_at(after_cs(100));
    // 5000 done over a 4000 total leaves nothing, so the estimate reads 0 s.
    EXPECT_EQ(shown(), "<  0s to go> ");
}

TEST_F(RunningStats, RateAppearsAfterOneCentisecond) {
    run.settings.display_rate = 1;
    run.progress.bytes_done = 0;
    show_running_stats_at(start_us);
    EXPECT_EQ(shown(), "");
    show_running_stats_at(after_cs(1));
    EXPECT_EQ(shown(), "{   1B/s} ");  // no bytes yet: the rate is taken as 1
    run.progress.bytes_done = 1048576;
    show_running_stats_at(after_cs(100));
    // 1048576 bytes in 100 cs is 1048576 B/s, shown as 1.0MB/s. The line left open by the previous
    // call is ended first.
    EXPECT_EQ(shown(), "{   1B/s} \n{1.0MB/s} ");
}

TEST_F(RunningStats, TimeOfDay) {
    run.settings.display_time = 1;
    show_running_stats_at(start_us);
    // "dd/hh:mm:ss " of the local time.
    std::string text = shown();
    // The digits depend on the local time zone, so only the layout is checked.
    ASSERT_EQ(text.size(), 12u) << text;
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 9, 10}) EXPECT_TRUE(std::isdigit(text[i])) << text;
    EXPECT_EQ(text[2], '/');
    EXPECT_EQ(text[5], ':');
    EXPECT_EQ(text[8], ':');
    EXPECT_EQ(text[11], ' ');
}

TEST_F(RunningStats, QuietRunWritesOnlyTheLog) {
    std::FILE *log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    // With messages off and -li on, the counts go only to the log, and log_line_open tracks that
    // line. The second call ends it before writing again.
    run.frame.log_stream.reset(log);
    run.settings.messages_on = 0;
    run.settings.log_info = 1;
    run.settings.display_counts = 1;
    run.progress.files_total = 1;
    show_running_stats_at(start_us);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(stream_text(log), "  0/  1 ");
    EXPECT_EQ(run.frame.log_line_open, 1);
    EXPECT_EQ(run.frame.message_line_open, 0);
    show_running_stats_at(start_us);
    EXPECT_EQ(stream_text(log), "  0/  1 \n  0/  1 ");
}

TEST_F(RunningStats, GlobalDotsKeepTheMessageLineOpen) {
    run.settings.display_globaldots = 1;
    run.settings.display_counts = 1;
    // Dots already written leave message_line_open set. With display_globaldots, the stats
    // continue on that line instead of starting a new one.
    std::fputs("..", messages);
    run.frame.message_line_open = 1;
    show_running_stats_at(start_us);
    EXPECT_EQ(shown(), "..  0/  0 ");
}

TEST_F(RunningStats, BlankColumns) {
    run.settings.display_volume = 1;
    run.settings.display_counts = 1;
    run.settings.display_bytes = 1;
    run.settings.display_time = 1;
    run.settings.display_rate = 1;
    std::fputs("..", messages);
    run.frame.message_line_open = 1;
    show_blank_running_stats();  // does not end the open line
    // The blank form keeps the widths of the real columns. Volumes show 1>1, and the byte, time
    // and rate fields keep only their separators.
    EXPECT_EQ(shown(), "..1>1:    /         /      ");
}

}  // namespace
