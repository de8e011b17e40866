#include "frame/stream_handle.h"

#include "frame/run_frame.h"

#include <cerrno>

namespace {

// The deleter of shared streams: close_or_fail closes the stream itself and
// tells the deleter not to close it again.
struct shared_closer {
    bool closed = false;
    void operator()(FILE *stream) const {
        if (!closed)
            close_stream(stream);
    }
};

[[noreturn]] void fail_write(int error, const char *context) {
    errno = error;
    engine_fail(code_write, context);
}

} // namespace

int flush_error(FILE *stream) {
    errno = 0;
    if (fflush(stream) != 0)
        return errno != 0 ? errno : EIO;
    // An earlier write failed; its bytes are gone whatever the flush says.
    return ferror(stream) ? EIO : 0;
}

int close_stream(FILE *stream) {
    if (stream == nullptr)
        return 0;
    if (stream == stdin || stream == stdout || stream == stderr)
        return fflush(stream);
    return fclose(stream);
}

void stream_closer::operator()(FILE *stream) const { close_stream(stream); }

shared_stream make_shared_stream(FILE *stream) {
    if (stream == nullptr)
        return {};
    return shared_stream(stream, shared_closer{});
}

int close_checked(stream_handle &stream) {
    FILE *file = stream.release();
    if (file == nullptr)
        return 0;
    int error = flush_error(file);
    errno = 0;
    if (close_stream(file) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    return error;
}

void close_or_fail(stream_handle &stream, const char *context) {
    if (int error = close_checked(stream); error != 0)
        fail_write(error, context);
}

void close_or_fail(shared_stream &stream, const char *context) {
    FILE *file = stream.get();
    if (file == nullptr)
        return;
    int error = flush_error(file);
    if (stream.use_count() == 1) {
        // The last owner: close here, where the result can be reported.
        shared_closer *closer = std::get_deleter<shared_closer>(stream);
        if (closer == nullptr)
            engine_error("a shared stream not made by make_shared_stream");
        closer->closed = true;
        errno = 0;
        if (close_stream(file) != 0 && error == 0)
            error = errno != 0 ? errno : EIO;
    }
    stream.reset();
    if (error != 0)
        fail_write(error, context);
}
