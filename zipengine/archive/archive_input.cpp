/*
 * Wraps one stdio stream opened for binary reading, where each call does nothing useful when no
 * stream is open. Each read reports how many bytes really came, the block reads shrink their
 * buffer to that count, and seeks take 64-bit offsets checked against off_t.
 */
#include "archive/archive_input.h"

#include <cerrno>
#include <limits>
#include <sys/types.h>

bool archive_input::open(const std::string &path) {
    stream_.reset(fopen(path.c_str(), "rb"));
    return stream_ != nullptr;
}

size_t archive_input::read(void *data, size_t size) {
    if (!stream_ || size == 0)
        return 0;
    return fread(data, 1, size, stream_.get());
}

bool archive_input::read_exact(void *data, size_t size) { return read(data, size) == size; }

bool archive_input::read_block(std::vector<unsigned char> &out, size_t size) {
    // The buffer grows first so the read lands in its storage, then it is cut to the bytes that
    // came. After a short read, out holds exactly the bytes that were read.
    out.resize(size);
    size_t got = read(out.data(), size);
    out.resize(got);
    return got == size;
}

bool archive_input::read_block(std::string &out, size_t size) {
    out.resize(size);
    size_t got = read(out.data(), size);
    out.resize(got);
    return got == size;
}

int archive_input::read_byte() { return stream_ ? getc(stream_.get()) : EOF; }

bool archive_input::seek(uint64_t offset) {
    // An offset beyond off_t's range would turn negative in the cast, so it fails with EINVAL
    // before any seek is tried.
    if (!stream_ || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
    return fseeko(stream_.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool archive_input::seek_from_end(uint64_t back) {
    if (!stream_ || fseeko(stream_.get(), 0, SEEK_END) != 0)
        return false;
    off_t size = ftello(stream_.get());
    if (size < 0)
        return false;
    // A back larger than the file would seek before its start. For example, size 100 with back 22
    // seeks to 78, but back 120 fails.
    if (back > static_cast<uint64_t>(size)) {
        errno = EINVAL;
        return false;
    }
    return seek(static_cast<uint64_t>(size) - back);
}

std::optional<uint64_t> archive_input::position() {
    if (!stream_)
        return std::nullopt;
    off_t at = ftello(stream_.get());
    if (at < 0)
        return std::nullopt;
    return static_cast<uint64_t>(at);
}

bool archive_input::failed() const { return stream_ && ferror(stream_.get()) != 0; }

bool archive_input::at_end() const { return !stream_ || feof(stream_.get()) != 0; }
