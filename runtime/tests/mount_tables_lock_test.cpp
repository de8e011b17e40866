// The lock of the mount tables: a change waits for the readers and keeps
// new ones out, and a reader that reads again under its own hold (as Tcl's
// file-system calls made under it do) passes a change that waits for it.
#include "mount_tables_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A deadlock would leave threads that no test can end: the process ends.
template <typename T>
void ReadyOrAbort(std::future<T> &future, const char *what) {
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << what;
        std::abort();
    }
}

}  // namespace

TEST(MountTablesLock, AReaderReadsAgainWhileAChangeWaitsForIt) {
    std::promise<void> writerAsked;
    std::atomic<bool> written = false;
    auto reader = std::async(std::launch::async, [&] {
        const MountTablesReadLock outer;
        std::thread writer([&] {
            writerAsked.set_value();
            const MountTablesWriteLock lock;
            written = true;
        });
        writerAsked.get_future().wait();
        std::this_thread::sleep_for(50ms);  // the writer is waiting by now
        bool writtenInside = false;
        {
            const MountTablesReadLock nested;
            writtenInside = written;
        }
        writtenInside = writtenInside || written;
        return std::make_pair(std::move(writer), writtenInside);
    });
    ReadyOrAbort(reader, "a nested read waited for the change that waits for the outer read");
    auto [writer, writtenInside] = reader.get();
    writer.join();
    EXPECT_FALSE(writtenInside);
    EXPECT_TRUE(written);
}

TEST(MountTablesLock, AChangeKeepsReadersOutUntilItEnds) {
    std::atomic<bool> read = false;
    std::future<void> reader;
    {
        const MountTablesWriteLock lock;
        reader = std::async(std::launch::async, [&] {
            const MountTablesReadLock readLock;
            read = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(read);
    }
    ReadyOrAbort(reader, "the reader never got in after the change");
    EXPECT_TRUE(read);
}

TEST(MountTablesLock, ReadersShareTheLock) {
    const MountTablesReadLock mine;
    auto other = std::async(std::launch::async, [] { const MountTablesReadLock theirs; });
    ReadyOrAbort(other, "a second reader waited for the first");
}
