#include "frame/log_stream_handle.h"

#include "frame/run_signals.h"

#include <utility>

log_stream_handle::log_stream_handle(log_stream_handle &&other) noexcept
    : stream_(std::move(other.stream_)) {}

log_stream_handle &log_stream_handle::operator=(log_stream_handle &&other) noexcept {
    if (this != &other) {
        // The handler stops using the descriptor before it is closed.
        set_crash_log_fd(-1);
        stream_ = std::move(other.stream_);
        mirror();
    }
    return *this;
}

void log_stream_handle::reset(FILE *stream) {
    set_crash_log_fd(-1);
    stream_.reset(stream);
    mirror();
}

void log_stream_handle::mirror() const {
    set_crash_log_fd(stream_ ? fileno(stream_.get()) : -1);
}
