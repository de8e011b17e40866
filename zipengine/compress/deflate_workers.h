// A small pool of threads that deflate for one run, each with its own
// libdeflate compressor at the run's level. The run's thread hands them
// tasks and takes the results back in its own order; a worker touches only
// its task (never the run state, the run's streams or Tcl) and no exception
// leaves it: a task records its failure for the run's thread to report.
// The threads start with the first task and are joined when the pool goes.
// When no thread can be started, a task runs on the submitting thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct libdeflate_compressor;

class deflate_task {
public:
    virtual ~deflate_task() = default;
    // Does the work; a null compressor means the worker has none (out of
    // memory). Must not throw.
    virtual void run(libdeflate_compressor *compressor) noexcept = 0;
    // Set by the submitter: work not yet begun is skipped.
    std::atomic<bool> cancelled{false};

private:
    friend class deflate_workers;
    bool done_ = false;  // guarded by the pool's mutex
};

// How many threads a run deflates on: a few, fewer on a small machine.
unsigned default_deflate_threads();

class deflate_workers {
public:
    deflate_workers(int level, unsigned threads);
    ~deflate_workers();
    deflate_workers(const deflate_workers &) = delete;
    deflate_workers &operator=(const deflate_workers &) = delete;

    // The threads asked for (the real number may be lower if some could
    // not start).
    unsigned threads() const { return wanted_; }
    // Urgent tasks (the current file's) go before the others (files to
    // come).
    void submit(const std::shared_ptr<deflate_task> &task, bool urgent);
    // Waits until the task has run or was skipped.
    void wait(const deflate_task &task);

private:
    void start_threads();
    void work() noexcept;
    void run_here(deflate_task &task) noexcept;

    int level_;
    unsigned wanted_;
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable task_done_;
    std::deque<std::shared_ptr<deflate_task>> urgent_;
    std::deque<std::shared_ptr<deflate_task>> later_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    libdeflate_compressor *own_compressor_ = nullptr;  // for tasks run here
};
