// The owning handle of the run's log stream (-lf).
//
// A fatal signal writes its report into the log with write(2), without the
// stream library, so every change of the log stream goes through this
// handle, which mirrors the stream's descriptor where the signal handler
// reads it. The handle also keeps the first failure to write the log, so
// that a log which lost text is reported once, by name.
#pragma once
#include "frame/stream_handle.h"

#include <cstdio>
#include <string>

class log_stream_handle {
public:
    log_stream_handle() = default;
    log_stream_handle(const log_stream_handle &) = delete;
    log_stream_handle &operator=(const log_stream_handle &) = delete;
    log_stream_handle(log_stream_handle &&other) noexcept;
    log_stream_handle &operator=(log_stream_handle &&other) noexcept;
    ~log_stream_handle() = default;

    // Takes the stream (NULL: none) and the name the log is reported by,
    // letting go of the one held before without a check.
    void reset(FILE *stream = nullptr, std::string name = {});

    FILE *get() const { return stream_.get(); }
    const std::string &name() const { return name_; }
    explicit operator bool() const { return stream_ != nullptr; }

    // Flushes the log, keeping the errno of its first failure.
    void flush();
    // Flushes the log and returns the errno of a failure to write it that
    // was not returned before (0: none).
    int unreported_failure();
    // Closes the log (the standard output is only flushed) and returns the
    // errno of a failure not returned before, the close included.
    int close_checked();

private:
    void mirror() const;
    void note(int error);
    int take_failure();

    stream_handle stream_;
    std::string name_;
    int first_failure_ = 0;
    bool failure_returned_ = false;
};
