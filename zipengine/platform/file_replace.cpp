#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "util/exit_codes.h"

namespace {

constexpr std::size_t copy_block = 16384;

// Closes a descriptor once, whatever path the copy leaves by.
struct descriptor {
    int fd = -1;
    explicit descriptor(int f) : fd(f) {}
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor() { close_now(); }
    int close_now() {
        int rc = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return rc;
    }
};

void report_cannot_open(std::FILE *stream, const char *path) {
    if (stream) {
        std::fprintf(stream, " replace: can't open %s\n", path);
        std::fflush(stream);
    }
}

void report_write_error(std::FILE *stream) {
    if (stream) {
        std::fputs(" fcopy: write error\n", stream);
        std::fflush(stream);
    }
}

bool write_all(int fd, const unsigned char *data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies source over destination's contents, writing through the file
// destination names. On failure destination is removed and source kept.
engine_code copy_over(const char *destination, const char *source, std::FILE *report_stream) {
    // Taken before the destination is truncated: running out of memory
    // then leaves both files as they were.
    std::vector<unsigned char> buffer(copy_block);
    descriptor in(::open(source, O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        report_cannot_open(report_stream, source);
        return code_temp;
    }
    descriptor out(::open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.fd < 0) return code_creat;

    engine_code result = code_ok;
    // No interrupt test here: stopping half-way would leave neither the old
    // archive nor a complete new one under its name.
    while (result == code_ok) {
        ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = code_read;
        } else if (n == 0) {
            break;
        } else if (!write_all(out.fd, buffer.data(), static_cast<std::size_t>(n))) {
            report_write_error(report_stream);
            result = code_write;
        }
    }
    in.close_now();
    if (result == code_ok && out.close_now() != 0) result = code_write;
    if (result != code_ok) {
        out.close_now();
        ::unlink(destination);
        return result;
    }
    ::unlink(source);
    return code_ok;
}

}  // namespace

engine_code replace(const char *destination, const char *new_path, std::FILE *report_stream) {
    struct stat status {};
    bool exists = ::lstat(destination, &status) == 0;
    // A link (symbolic, or a second name of the file) must keep pointing at
    // the archive, so its contents are rewritten in place.
    if (exists && (S_ISLNK(status.st_mode) || status.st_nlink > 1))
        return copy_over(destination, new_path, report_stream);
    // rename replaces an existing destination atomically: the old archive
    // stays until the new one has taken its name.
    if (::rename(new_path, destination) == 0) return code_ok;
    if (errno == EXDEV) return copy_over(destination, new_path, report_stream);
    return code_creat;
}
