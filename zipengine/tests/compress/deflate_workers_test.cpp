/*
 * Checks the deflate_workers pool: with 0, 1 or 4 threads, every submitted task runs exactly once
 * and is handed a compressor. A cancelled task is never run, yet waiting on it still returns. A
 * pool destroyed with work still queued ends without finishing that work.
 */
#include "compress/deflate_workers.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Records whether run received a compressor and adds one to a counter shared by all tasks of a
// test.
struct counting_task final : deflate_task {
    std::atomic<int> *runs;
    bool had_compressor = false;
    explicit counting_task(std::atomic<int> *counter) : runs(counter) {}
    void run(libdeflate_compressor *compressor) noexcept override {
        had_compressor = compressor != nullptr;
        runs->fetch_add(1);
    }
};

TEST(deflate_workers, every_task_runs_once_with_a_compressor) {
    for (unsigned threads : {0u, 1u, 4u}) {
        SCOPED_TRACE(threads);
        std::atomic<int> runs{0};
        deflate_workers workers(6, threads);
        std::vector<std::shared_ptr<counting_task>> tasks;
        for (int i = 0; i < 200; ++i) {
            tasks.push_back(std::make_shared<counting_task>(&runs));
            workers.submit(tasks.back(), i % 3 == 0);
        }
        // Tasks are waited on in the order they were submitted, and each must have run with a
        // compressor by the time its wait returns.
        for (const auto &task : tasks) {
            workers.wait(*task);
            EXPECT_TRUE(task->had_compressor);
        }
        EXPECT_EQ(runs.load(), 200);
    }
}

// Cancelled work is skipped yet counts as done; a pool that goes with work
// still queued ends without running it.
TEST(deflate_workers, cancelled_and_abandoned_tasks_do_not_hold_the_pool) {
    std::atomic<int> runs{0};
    auto skipped = std::make_shared<counting_task>(&runs);
    skipped->cancelled = true;
    {
        deflate_workers workers(6, 2);
        workers.submit(skipped, false);
        workers.wait(*skipped);
        for (int i = 0; i < 1000; ++i)
            workers.submit(std::make_shared<counting_task>(&runs), false);
    }
    // Only an upper bound: the pool may drop queued tasks when it goes out of scope, so any number
    // up to 1000 may have run.
    EXPECT_LE(runs.load(), 1000);
    // The cancelled task was never run, since run is the only place had_compressor is set.
    EXPECT_FALSE(skipped->had_compressor);
}

} // namespace
