/*
 * Tests the copy of old archive data by the kernel from an archive_input straight into the run's
 * temporary output stream. Each test builds a 200010-byte source ("PREFIX", 200000 'd' bytes,
 * "TAIL") and a fresh new.zip opened with a chosen mode. The tests check that the copy starts at
 * the input's position, keeps earlier buffered output ahead of its own bytes, and stops at the end
 * of the split. They also check that it declines with 0 bytes for outputs it must not touch, and
 * that a refusal is remembered so copy_entry_data writes and counts through the buffered path
 * instead.
 */
#include "archive/kernel_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

#include "archive/input_splits.h"
#include "frame/run_state.h"
#include "support/scratch_dir.h"

namespace {

class KernelCopy : public ::testing::Test {
protected:
    // The run is reset before the output is opened so that flags from an earlier test, such as
    // kernel_copy_refused, cannot turn the copy off.
    void SetUp() override {
        run = run_state{};
        source_ = dir.write("old.zip", "PREFIX" + std::string(200000, 'd') + "TAIL");
        ASSERT_TRUE(input.open(source_));
        open_output("w");
    }
    void TearDown() override { run = run_state{}; }

    // The mode decides what the kernel may do: "w" allows the copy, while "a" is the mode it
    // refuses.
    void open_output(const char *mode) {
        run.output.temp_archive_stream = make_shared_stream(std::fopen(output_path_.c_str(), mode));
        ASSERT_TRUE(run.output.temp_archive_stream);
    }

    // The output stream is released before the file is read, so the test expects bytes written
    // through it, such as "NEXT", to be in the file.
    std::string finish() {
        input.close();
        run.output.temp_archive_stream.reset();
        return scratch_dir::read(output_path_);
    }

    scratch_dir dir;
    archive_input input;

private:
    std::string source_;
    // This initializer uses dir, which works because dir is declared earlier and members are built
    // in declaration order.
    std::string output_path_ = dir.path("new.zip");
};

TEST_F(KernelCopy, CopiesFromTheInputPositionAndBothStreamsGoOnFromThere) {
    FILE *out = run.output.temp_archive_stream.get();
    std::fputs("HEADER", out);  // buffered, not yet in the file
    char prefix[6];
    ASSERT_TRUE(input.read_exact(prefix, sizeof prefix));
    // The input stands at 6 after the prefix, so the copy takes exactly the 'd' run and leaves
    // "TAIL" for the next read.
    EXPECT_EQ(copy_archive_data_in_kernel(input, 200000), 200000u);
    // The caller counts what was copied.
    EXPECT_EQ(run.output.split_bytes_written, 0u);
    char tail[4];
    ASSERT_TRUE(input.read_exact(tail, sizeof tail));
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    std::fputs("NEXT", out);
    EXPECT_EQ(finish(), "HEADER" + std::string(200000, 'd') + "NEXT");
    EXPECT_FALSE(run.output.kernel_copy_refused);
}

TEST_F(KernelCopy, StopsAtTheEndOfTheInputSplit) {
    // It asks for 1 GiB from position 0 and gets only 200010 = 6 + 200000 + 4, the whole split.
    EXPECT_EQ(copy_archive_data_in_kernel(input, 1u << 30), 200010u);
    EXPECT_TRUE(input.read_byte() == EOF);
}

TEST_F(KernelCopy, LeavesOtherOutputsToTheBufferedCopy) {
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"split output", [] { run.settings.split_mode = splitting::split, run.settings.split_size = 65536; }},
        {"-dg dots", [] { run.settings.display_globaldots = true; }},
        {"standard output", [] { run.output_run.to_stdout = true; }},
        {"an earlier refusal", [] { run.output.kernel_copy_refused = true; }},
        {"the input itself (grown in place)",
         [this] { run.output.temp_archive_stream = make_shared_stream(std::fopen(dir.path("old.zip").c_str(), "r+")); }},
    };
    for (const auto &[name, set] : cases) {
        SCOPED_TRACE(name);
        // Each case starts from a fresh run so that only its one setting is in force.
        run = run_state{};
        open_output("w");
        set();
        EXPECT_FALSE(kernel_copy_source_size(input));
        EXPECT_EQ(copy_archive_data_in_kernel(input, 100), 0u);
        // Position 0 is unchanged, so a buffered copy can start from the same byte.
        EXPECT_EQ(input.position(), 0u);
    }
    run = run_state{};
    open_output("w");
    // With no blocking setting, the size offered is the whole 200010-byte input.
    EXPECT_EQ(kernel_copy_source_size(input), 200010u);
    EXPECT_EQ(finish(), "");
}

TEST_F(KernelCopy, LeavesAPipeToTheBufferedCopy) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    run.output.temp_archive_stream = make_shared_stream(fdopen(fds[1], "w"));
    EXPECT_EQ(copy_archive_data_in_kernel(input, 100), 0u);
    run.output.temp_archive_stream.reset();
    // The read end is closed only after the write end has been released.
    close(fds[0]);
}

// An output opened for appending is one the kernel refuses to copy into
// (EBADF): the refusal is remembered, and copy_entry_data's buffered copy
// writes and counts the bytes instead.
TEST_F(KernelCopy, ARefusedCopyFallsBackToTheBufferedCopyForTheRestOfTheRun) {
    open_output("a");
    run.reader.input_archive_stream.open(dir.path("old.zip"));
    ASSERT_TRUE(run.reader.input_archive_stream.seek(6));
    EXPECT_EQ(copy_archive_data_in_kernel(run.reader.input_archive_stream, 100), 0u);
    EXPECT_TRUE(run.output.kernel_copy_refused);
    // The input still stands at 6, so the fallback reads the same bytes the kernel refused.
    EXPECT_EQ(run.reader.input_archive_stream.position(), 6u);

    EXPECT_EQ(copy_entry_data(200000), code_ok);
    EXPECT_EQ(run.output.split_bytes_written, 200000u);
    EXPECT_EQ(run.output.entry_data_bytes, 200000u);
    run.reader.input_archive_stream.close();
    EXPECT_EQ(finish(), std::string(200000, 'd'));
}

// The kernel's copy counts as the buffered one does.
TEST_F(KernelCopy, CopyEntryDataCountsWhatTheKernelCopied) {
    run.reader.input_archive_stream.open(dir.path("old.zip"));
    ASSERT_TRUE(run.reader.input_archive_stream.seek(6));
    // Presetting 5 shows that entry_data_bytes is added to (5 + 200000 = 200005), while
    // split_bytes_written starts from 0.
    run.output.entry_data_bytes = 5;
    EXPECT_EQ(copy_entry_data(200000), code_ok);
    EXPECT_FALSE(run.output.kernel_copy_refused);
    EXPECT_EQ(run.output.split_bytes_written, 200000u);
    EXPECT_EQ(run.output.entry_data_bytes, 200005u);
    EXPECT_EQ(run.reader.input_archive_stream.position(), 200006u);
    run.reader.input_archive_stream.close();
    EXPECT_EQ(finish(), std::string(200000, 'd'));
}

}  // namespace
