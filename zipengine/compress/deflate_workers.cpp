/*
 * Starts the worker threads lazily on the first submit, with the process's asynchronous signals
 * blocked while they are created. Each worker takes urgent tasks before later ones, runs one
 * without the mutex held, then marks it done under the mutex and wakes every waiter. If no thread
 * starts, submit runs each task at once on the caller's thread, with a compressor of the pool's
 * own.
 */
#include "compress/deflate_workers.h"

#include <algorithm>
#include <csignal>
#include <libdeflate.h>
#include <pthread.h>
#include <system_error>

namespace {

// With 8 cores the pool gets 4 threads, and with 2 it gets 2.
constexpr unsigned most_threads = 4;

// Workers block the signals that only set the run's flags, so those reach
// the run's thread and cut its waits short as before; faults stay theirs.
class async_signals_blocked {
public:
    async_signals_blocked() {
        sigset_t blocked;
        sigfillset(&blocked);
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS})
            sigdelset(&blocked, fault);
        // A new thread inherits its creator's mask, so workers made inside this object's lifetime
        // keep these signals blocked. The destructor then restores the saved mask on the run's
        // thread.
        pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
    }
    ~async_signals_blocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    async_signals_blocked(const async_signals_blocked &) = delete;
    async_signals_blocked &operator=(const async_signals_blocked &) = delete;

private:
    sigset_t saved_;
};

} // namespace

unsigned default_deflate_threads() {
    // hardware_concurrency may report 0 when the count is unknown, which the clamp turns into 1.
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, most_threads);
}

deflate_workers::deflate_workers(int level, unsigned threads) : level_(level), wanted_(threads) {}

// Once stopping_ is set, workers leave even with tasks still queued, so those tasks never get
// done_ set.
deflate_workers::~deflate_workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
    if (own_compressor_ != nullptr)
        libdeflate_free_compressor(own_compressor_);
}

void deflate_workers::start_threads() {
    // Set first, so a pool that started no thread does not try again on later submits.
    started_ = true;
    async_signals_blocked masked;
    for (unsigned i = 0; i < wanted_; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break;  // the threads that started do the work
        }
    }
}

void deflate_workers::submit(const std::shared_ptr<deflate_task> &task, bool urgent) {
    if (!started_)
        start_threads();
    // No workers: the task is finished before submit returns, and a later wait returns at once.
    if (threads_.empty()) {
        run_here(*task);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        (urgent ? urgent_ : later_).push_back(task);
    }
    work_ready_.notify_one();
}

void deflate_workers::run_here(deflate_task &task) noexcept {
    if (own_compressor_ == nullptr)
        own_compressor_ = libdeflate_alloc_compressor(level_);
    if (!task.cancelled.load())
        task.run(own_compressor_);
    task.done_ = true;
}

void deflate_workers::wait(const deflate_task &task) {
    std::unique_lock lock(mutex_);
    task_done_.wait(lock, [&] { return task.done_; });
}

void deflate_workers::work() noexcept {
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(level_);
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || !urgent_.empty() || !later_.empty(); });
        if (stopping_)
            break;
        // Urgent tasks are always taken before any later task.
        std::deque<std::shared_ptr<deflate_task>> &queue = urgent_.empty() ? later_ : urgent_;
        std::shared_ptr<deflate_task> task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        if (!task->cancelled.load())
            task->run(compressor);
        lock.lock();
        task->done_ = true;
        // notify_all rather than notify_one, because each waiter waits for a different task.
        task_done_.notify_all();
    }
    lock.unlock();
    if (compressor != nullptr)
        libdeflate_free_compressor(compressor);
}
