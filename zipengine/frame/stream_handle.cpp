#include "frame/stream_handle.h"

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
    return shared_stream(stream, stream_closer{});
}
