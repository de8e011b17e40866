// Checked closes: a stream whose last bytes do not reach the file (disk
// full: /dev/full) fails the run with the write error; one that closes
// cleanly lets the run go on.
#include "frame/stream_handle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine.h"
#include "support/probed_run.h"
#include "support/scratch_dir.h"

namespace {

const std::string disk_full_report =
    "zip I/O error: No space left on device\nzip error: Output file write failure (was closing out.zip)\n";

// Buffered bytes that only the final flush writes.
FILE *full_disk_stream() {
    FILE *stream = std::fopen("/dev/full", "w");
    EXPECT_NE(stream, nullptr);
    std::fputs("archive bytes", stream);
    return stream;
}

TEST(CheckedClose, FailedFinalFlushEndsTheRunWithTheWriteError) {
    bool went_on = false;
    const int code = run_with([&] {
        stream_handle stream(full_disk_stream());
        close_or_fail(stream, "was closing out.zip");
        went_on = true;
    });
    EXPECT_EQ(code, 14);
    EXPECT_FALSE(went_on);
    EXPECT_EQ(std::string(result_buffer), disk_full_report);
}

TEST(CheckedClose, SharedStreamFailsWhetherOrNotItIsTheLastOwner) {
    for (bool last_owner : {true, false}) {
        SCOPED_TRACE(last_owner ? "last owner" : "another owner left");
        shared_stream other;
        const int code = run_with([&] {
            shared_stream stream = make_shared_stream(full_disk_stream());
            if (!last_owner) other = stream;
            close_or_fail(stream, "was closing out.zip");
        });
        other.reset();
        EXPECT_EQ(code, 14);
        EXPECT_EQ(std::string(result_buffer), disk_full_report);
    }
}

TEST(CheckedClose, CleanCloseKeepsTheBytesAndTheRunGoesOn) {
    scratch_dir dir;
    const std::string path = dir.path("out.zip");
    const int code = run_with([&] {
        stream_handle stream(std::fopen(path.c_str(), "w"));
        std::fputs("archive bytes", stream.get());
        close_or_fail(stream, "was closing out.zip");
        EXPECT_EQ(stream, nullptr);

        shared_stream first = make_shared_stream(std::fopen(path.c_str(), "a"));
        shared_stream second = first;
        std::fputs(" and more", first.get());
        close_or_fail(first, "was closing out.zip");  // flushed; second still has it open
        EXPECT_EQ(first, nullptr);
        std::fputs(" then the end", second.get());
        close_or_fail(second, "was closing out.zip");
    });
    EXPECT_EQ(code, 0) << result_buffer;
    EXPECT_EQ(scratch_dir::read(path), "archive bytes and more then the end");
}

}  // namespace
