// The owning handle of the run's log stream (-lf).
//
// A fatal signal writes its report into the log with write(2), without the
// stream library, so every change of the log stream goes through this
// handle, which mirrors the stream's descriptor where the signal handler
// reads it. Otherwise it behaves like stream_handle.
#pragma once
#include "frame/stream_handle.h"

#include <cstdio>

class log_stream_handle {
public:
    log_stream_handle() = default;
    log_stream_handle(const log_stream_handle &) = delete;
    log_stream_handle &operator=(const log_stream_handle &) = delete;
    log_stream_handle(log_stream_handle &&other) noexcept;
    log_stream_handle &operator=(log_stream_handle &&other) noexcept;
    ~log_stream_handle() = default;

    // Takes the stream (NULL: none), closing the one held before.
    void reset(FILE *stream = nullptr);

    FILE *get() const { return stream_.get(); }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    void mirror() const;

    stream_handle stream_;
};
