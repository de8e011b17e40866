#include "archive/kernel_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "frame/run_state.h"
#include "support/scratch_dir.h"

namespace {

class KernelCopy : public ::testing::Test {
protected:
    void SetUp() override {
        run = run_state{};
        source_ = dir.write("old.zip", "PREFIX" + std::string(200000, 'd') + "TAIL");
        ASSERT_TRUE(input.open(source_));
        output_path_ = dir.path("new.zip");
        run.output.temp_archive_stream = make_shared_stream(std::fopen(output_path_.c_str(), "w"));
        ASSERT_TRUE(run.output.temp_archive_stream);
    }
    void TearDown() override { run = run_state{}; }

    std::string finish() {
        input.close();
        run.output.temp_archive_stream.reset();
        return scratch_dir::read(output_path_);
    }

    scratch_dir dir;
    archive_input input;

private:
    std::string source_;
    std::string output_path_;
};

TEST_F(KernelCopy, CopiesFromTheInputPositionAndBothStreamsGoOnFromThere) {
    FILE *out = run.output.temp_archive_stream.get();
    std::fputs("HEADER", out);  // buffered, not yet in the file
    char prefix[6];
    ASSERT_TRUE(input.read_exact(prefix, sizeof prefix));
    run.output.split_bytes_written = 6;
    EXPECT_EQ(copy_archive_data_in_kernel(input, 200000), 200000u);
    EXPECT_EQ(run.output.split_bytes_written, 200006u);
    EXPECT_EQ(run.output.entry_data_bytes, 200000u);
    char tail[4];
    ASSERT_TRUE(input.read_exact(tail, sizeof tail));
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    std::fputs("NEXT", out);
    EXPECT_EQ(finish(), "HEADER" + std::string(200000, 'd') + "NEXT");
}

TEST_F(KernelCopy, StopsAtTheEndOfTheInputSplit) {
    EXPECT_EQ(copy_archive_data_in_kernel(input, 1u << 30), 200010u);
    EXPECT_TRUE(input.read_byte() == EOF);
}

TEST_F(KernelCopy, LeavesSplitOutputAndDotsToTheBufferedCopy) {
    run.settings.split_mode = splitting::split;
    run.settings.split_size = 65536;
    EXPECT_EQ(copy_archive_data_in_kernel(input, 100), 0u);
    run.settings.split_mode = splitting::none;
    run.settings.display_globaldots = true;
    EXPECT_EQ(copy_archive_data_in_kernel(input, 100), 0u);
    EXPECT_EQ(finish(), "");
}

TEST_F(KernelCopy, LeavesAPipeToTheBufferedCopy) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    run.output.temp_archive_stream = make_shared_stream(fdopen(fds[1], "w"));
    EXPECT_EQ(copy_archive_data_in_kernel(input, 100), 0u);
    run.output.temp_archive_stream.reset();
    close(fds[0]);
}

}  // namespace
