/*
 * Keeps the signal handler's copy of the log descriptor in step with the stream the handle holds,
 * and remembers the first failure to write the log. Each replacement first sets the mirrored
 * descriptor to -1, then changes the stream, then mirror publishes the new one. Flushes and the
 * close pass their errno to note, and take_failure hands it out once.
 */
#include "frame/log_stream_handle.h"

#include "frame/run_signals.h"

#include <utility>

log_stream_handle::log_stream_handle(log_stream_handle &&other) noexcept
    : stream_(std::move(other.stream_)), name_(std::move(other.name_)), first_failure_(other.first_failure_),
      failure_returned_(other.failure_returned_) {}

log_stream_handle &log_stream_handle::operator=(log_stream_handle &&other) noexcept {
    if (this != &other) {
        // The handler stops using the descriptor before it is closed.
        set_crash_log_fd(-1);
        stream_ = std::move(other.stream_);
        name_ = std::move(other.name_);
        first_failure_ = other.first_failure_;
        failure_returned_ = other.failure_returned_;
        mirror();
    }
    return *this;
}

// Resetting also clears the failure state, so a new log's failures are reported afresh.
void log_stream_handle::reset(FILE *stream, std::string name) {
    set_crash_log_fd(-1);
    stream_.reset(stream);
    name_ = std::move(name);
    first_failure_ = 0;
    failure_returned_ = false;
    mirror();
}

void log_stream_handle::flush() {
    if (stream_)
        note(flush_error(stream_.get()));
}

int log_stream_handle::unreported_failure() {
    flush();
    return take_failure();
}

int log_stream_handle::close_checked() {
    set_crash_log_fd(-1);
    note(::close_checked(stream_));
    return take_failure();
}

void log_stream_handle::mirror() const {
    set_crash_log_fd(stream_ ? fileno(stream_.get()) : -1);
}

// Later failures are dropped, so the errno reported is always the first one.
void log_stream_handle::note(int error) {
    if (first_failure_ == 0)
        first_failure_ = error;
}

// Once returned, a failure is never returned again: if a flush fails with ENOSPC and
// unreported_failure returns it, a later close_checked returns 0 even if the close fails too.
int log_stream_handle::take_failure() {
    if (first_failure_ == 0 || failure_returned_)
        return 0;
    failure_returned_ = true;
    return first_failure_;
}
