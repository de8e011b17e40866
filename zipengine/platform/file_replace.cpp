#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/file_copy.h"
#include "util/exit_codes.h"

namespace {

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

std::string directory_of(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (which may not exist yet).
std::string final_target(const char *link) {
    std::string path = link;
    for (int hops = 0; hops < 40; hops++) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) break;
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : directory_of(path) + "/" + target;
    }
    return path;
}

// The archive's mode goes onto the new file before the file takes the
// archive's name: a run killed between the two would otherwise leave the
// archive with the temporary file's private mode. 0 keeps the file's own.
void give_mode(const char *path, unsigned mode) {
    if (mode != 0) (void)::chmod(path, static_cast<mode_t>(mode));
}

void give_mode(int fd, unsigned mode) {
    if (mode != 0) (void)::fchmod(fd, static_cast<mode_t>(mode));
}

engine_code copy_result_code(file_copy_result result, std::FILE *report_stream) {
    switch (result) {
    case file_copy_result::done:
        return code_ok;
    case file_copy_result::read_error:
    case file_copy_result::short_input:
        return code_read;
    case file_copy_result::write_error:
        report_write_error(report_stream);
        return code_write;
    }
    return code_logic;
}

// Copies source, open for reading at in_fd (-1: it could not be opened),
// into a new file of that mode beside destination and flushes it to disk;
// copy names it. A failure leaves no copy.
engine_code copy_beside(const std::string &destination, int in_fd, const char *source, unsigned mode,
                        std::FILE *report_stream, std::string &copy) {
    if (in_fd < 0) {
        report_cannot_open(report_stream, source);
        return code_temp;
    }
    std::string partial = directory_of(destination) + "/ziXXXXXX";
    descriptor out(::mkostemp(partial.data(), O_CLOEXEC));
    if (out.fd < 0) return code_creat;
    engine_code result = copy_result_code(copy_file_to_end(in_fd, out.fd, nullptr), report_stream);
    if (result == code_ok) give_mode(out.fd, mode);
    if (result == code_ok && ::fsync(out.fd) != 0) result = code_write;
    if (out.close_now() != 0 && result == code_ok) result = code_write;
    if (result != code_ok) {
        int failure_errno = errno;
        ::unlink(partial.c_str());
        errno = failure_errno;
        return result;
    }
    copy = std::move(partial);
    return code_ok;
}

// Copies source beside destination, then renames the copy over
// destination. Every failure leaves destination and source as they were
// and removes the partial copy.
engine_code copy_then_rename(const std::string &destination, int in_fd, const char *source, unsigned mode,
                             std::FILE *report_stream) {
    std::string copy;
    engine_code result = copy_beside(destination, in_fd, source, mode, report_stream, copy);
    if (result != code_ok) return result;
    if (::rename(copy.c_str(), destination.c_str()) != 0) {
        int failure_errno = errno;
        ::unlink(copy.c_str());
        errno = failure_errno;
        return code_creat;
    }
    ::unlink(source);
    return code_ok;
}

// Rewrites destination's contents with source's, keeping the file (and so
// every other name of it). The new length of a plain file is reserved
// first: a full disk then fails before the first old byte is overwritten.
// Something other than a plain file (a device) is only written through.
engine_code copy_in_place(const std::string &destination, const char *source, unsigned mode,
                          std::FILE *report_stream) {
    descriptor in(::open(source, O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        report_cannot_open(report_stream, source);
        return code_temp;
    }
    struct stat source_status {};
    if (::fstat(in.fd, &source_status) != 0 || !S_ISREG(source_status.st_mode)) return code_read;
    descriptor out(::open(destination.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.fd < 0) return code_creat;
    struct stat status {};
    bool plain = ::fstat(out.fd, &status) == 0 && S_ISREG(status.st_mode);
    off_t length = source_status.st_size;
    if (plain && length > 0) {
        int reserve = ::posix_fallocate(out.fd, 0, length);
        if (reserve != 0) {
            errno = reserve;
            report_write_error(report_stream);
            return code_write;
        }
    }
    engine_code result = copy_result_code(copy_file_bytes(in.fd, out.fd, static_cast<uint64_t>(length)),
                                  report_stream);
    if (plain && result == code_ok && (::ftruncate(out.fd, length) != 0 || ::fsync(out.fd) != 0))
        result = code_write;
    if (result == code_ok) give_mode(out.fd, mode);
    if (out.close_now() != 0 && result == code_ok) result = code_write;
    if (result != code_ok) return result;
    ::unlink(source);
    return code_ok;
}

// Renames source over destination, or copies across devices.
engine_code move_over(const std::string &destination, const char *source, unsigned mode,
                      std::FILE *report_stream) {
    // The final mode may not let even the owner read the file (0200): a
    // copy across devices reads it through a descriptor opened before.
    descriptor in(::open(source, O_RDONLY | O_CLOEXEC));
    const int open_errno = errno;
    give_mode(source, mode);
    if (::rename(source, destination.c_str()) == 0) return code_ok;
    if (errno != EXDEV) return code_creat;
    // A copy that cannot read the file reports why the open failed.
    if (in.fd < 0) errno = open_errno;
    return copy_then_rename(destination, in.fd, source, mode, report_stream);
}

}  // namespace

engine_code move_beside(const char *destination, std::string &new_path, std::FILE *report_stream) {
    if (replace_rewrites_in_place(destination)) return code_ok;
    std::string target = final_target(destination);
    // Where either cannot be examined, the replace itself finds and reports it.
    struct stat directory_status {}, file_status {};
    if (::stat(directory_of(target).c_str(), &directory_status) != 0 || ::stat(new_path.c_str(), &file_status) != 0 ||
        directory_status.st_dev == file_status.st_dev)
        return code_ok;
    std::string copy;
    descriptor in(::open(new_path.c_str(), O_RDONLY | O_CLOEXEC));
    engine_code result = copy_beside(target, in.fd, new_path.c_str(), 0, report_stream, copy);
    if (result != code_ok) return result;
    ::unlink(new_path.c_str());
    new_path = std::move(copy);
    return code_ok;
}

engine_code check_replaceable(const char *destination) {
    struct stat status {};
    if (::lstat(final_target(destination).c_str(), &status) != 0) return errno == ENOENT ? code_ok : code_creat;
    if (!S_ISDIR(status.st_mode)) return code_ok;
    errno = EISDIR;
    return code_creat;
}

bool replace_rewrites_in_place(const char *destination) {
    // A link keeps its place: the new archive goes where it points.
    struct stat status {};
    if (::lstat(final_target(destination).c_str(), &status) != 0) return false;
    return S_ISREG(status.st_mode) ? status.st_nlink > 1 : !S_ISDIR(status.st_mode);
}

engine_code replace(const char *destination, const char *new_path, unsigned mode, std::FILE *report_stream) {
    std::string target = final_target(destination);
    if (replace_rewrites_in_place(destination))
        return copy_in_place(target, new_path, mode, report_stream);
    return move_over(target, new_path, mode, report_stream);
}
