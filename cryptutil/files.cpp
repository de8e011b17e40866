/*
 * Wraps POSIX file descriptors for the commands. input_file reads through a 128 KiB buffer, or
 * straight into the caller's memory for large requests. output_file gathers writes in a buffer of
 * the same size and flushes it whenever it fills. piece_reader asks its input for a size once: a
 * regular file with a positive size is read up to that count, and anything else is read until a
 * short read. The stat and faccessat helpers let a command refuse bad paths before any output is
 * created or truncated.
 */
#include "files.h"

#include "failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cryptutil {

namespace {

// Reads and writes go to the system in pieces this large, whatever the piece
// size of a command, to keep the number of system calls low.
constexpr size_t io_buffer_size = 128 * 1024;

// The first buffer for a piece of an input read to its end; it grows with
// what arrives, so a large piece size costs memory only for an input as long.
constexpr size_t first_open_ended_size = 64 * 1024;

// Shared by input_file, output_file and require_readable, so a check that does not open a file
// reports the same text as opening it would.
[[noreturn]] void fail_open(const char *mode, const std::string &path, int error)
{
    fail_system(std::string("Error opening file with mode '") + mode + "': " + quoted_path(path), error);
}

} // namespace

std::string quoted_path(const std::string &path)
{
    std::string shown(1, '\'');
    shown += escape_text(path);
    shown += '\'';
    return shown;
}

input_file::input_file(const std::string &path, const char *mode) : path_(path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        fail_open(mode, path, errno);
    // A directory opens but cannot be read. Refused here, with the failure
    // its first read would give, so a command that opens its inputs before
    // its output never truncates an output for it.
    struct stat info;
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_); // no destructor runs for a constructor that throws
        fd_ = -1;
        fail_system("Error reading file " + quoted_path(path_), EISDIR);
    }
}

input_file::~input_file()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<uint64_t> input_file::known_size() const
{
    struct stat info;
    if (::fstat(fd_, &info) != 0)
        fail_system("Unable to get file info: " + quoted_path(path_), errno);
    // A size of 0 counts as unknown because /proc files report 0 but have content; an empty
    // regular file is then read to its end and yields no piece.
    if (!S_ISREG(info.st_mode) || info.st_size <= 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

size_t input_file::read_raw(char *destination, size_t n)
{
    for (;;) {
        ssize_t got = ::read(fd_, destination, n);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            fail_system("Error reading file " + quoted_path(path_), errno);
    }
}

size_t input_file::read_some(char *destination, size_t n)
{
    // Bytes already buffered by read_full are handed out first, so the two read calls can be mixed
    // without losing or reordering data.
    if (start_ < end_) {
        size_t take = std::min(n, end_ - start_);
        std::memcpy(destination, buffer_.data() + start_, take);
        start_ += take;
        return take;
    }
    return read_raw(destination, n);
}

size_t input_file::read_full(char *destination, size_t n)
{
    size_t done = 0;
    while (done < n) {
        if (start_ == end_) {
            // A request of at least one buffer skips the buffer. For example, in a 300 KiB request
            // whose first read returns 200 KiB, the last 100 KiB come through the buffer.
            if (n - done >= io_buffer_size) {
                size_t got = read_raw(destination + done, n - done);
                if (got == 0)
                    break;
                done += got;
                continue;
            }
            buffer_.resize(io_buffer_size);
            start_ = 0;
            end_ = read_raw(buffer_.data(), buffer_.size());
            if (end_ == 0)
                break;
        }
        done += read_some(destination + done, n - done);
    }
    return done;
}

void input_file::close()
{
    // fd_ is cleared before closing, so the destructor never closes the descriptor again, even
    // when close fails and throws.
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0)
        fail_system("Error closing file " + quoted_path(path_), errno);
}

piece_reader::piece_reader(input_file &source, size_t piece_size)
    : source_(source), piece_size_(std::max<size_t>(piece_size, 1)), remaining_(source.known_size())
{
}

std::optional<std::span<char>> piece_reader::next()
{
    if (!remaining_) {
        if (ended_)
            return std::nullopt;
        std::span<char> piece = read_to_end_piece();
        if (piece.empty())
            return std::nullopt;
        return piece;
    }
    if (*remaining_ == 0)
        return std::nullopt;
    // For example, 20000 remaining bytes with a piece size of 8192 give pieces of 8192, 8192 and
    // 3616 bytes.
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(*remaining_, piece_size_));
    if (buffer_.size() < wanted)
        buffer_.resize(wanted);
    size_t got = source_.read_full(buffer_.data(), wanted);
    *remaining_ -= wanted;
    return std::span<char>(buffer_.data(), got);
}

std::span<char> piece_reader::read_to_end_piece()
{
    size_t have = 0;
    while (have < piece_size_) {
        // Doubles from 64 KiB, capped at the piece size: with a piece size of 100000 the buffer
        // grows to 65536 bytes, then 100000.
        if (have == buffer_.size())
            buffer_.resize(std::min(piece_size_, std::max(first_open_ended_size, 2 * buffer_.size())));
        size_t room = buffer_.size() - have;
        size_t got = source_.read_full(buffer_.data() + have, room);
        have += got;
        // A short read_full marks the end; after a full piece ended_ stays false, and the next
        // call may read nothing and return nullopt.
        if (got < room) {
            ended_ = true;
            break;
        }
    }
    return {buffer_.data(), have};
}

void refuse_output_over_input(const std::string &output, const std::string &input)
{
    struct stat out_info, in_info;
    if (::stat(output.c_str(), &out_info) != 0 || ::stat(input.c_str(), &in_info) != 0)
        return;
    // Comparing device and inode also catches hard links and symbolic links to the input, not only
    // equal path strings.
    if (out_info.st_dev == in_info.st_dev && out_info.st_ino == in_info.st_ino)
        fail_argument("Output file is an input file: " + quoted_path(output));
}

output_file::output_file(const std::string &path) : path_(path)
{
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        fail_open("wb", path, errno);
}

output_file::~output_file()
{
    if (fd_ < 0)
        return;
    // A failure is already being reported: keep what can still be written.
    try {
        flush();
    } catch (const failure &) {
    }
    ::close(fd_);
}

void output_file::flush()
{
    size_t done = 0;
    while (done < used_) {
        ssize_t put = ::write(fd_, buffer_.data() + done, used_ - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            // The buffer is dropped before throwing so the destructor's flush does not retry the
            // failed bytes.
            used_ = 0;
            fail_system("Error writing file " + quoted_path(path_), errno);
        }
        done += static_cast<size_t>(put);
    }
    used_ = 0;
}

void output_file::write(const char *data, size_t n)
{
    if (buffer_.empty())
        buffer_.resize(io_buffer_size);
    while (n > 0) {
        size_t take = std::min(n, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, data, take);
        used_ += take;
        data += take;
        n -= take;
        if (used_ == buffer_.size())
            flush();
    }
}

void output_file::close()
{
    flush();
    int fd = fd_;
    fd_ = -1;
    // If flush throws first, fd_ is still set and the destructor closes it; its own flush then has
    // nothing left to write.
    if (::close(fd) != 0)
        fail_system("Error closing file " + quoted_path(path_), errno);
}

void require_file_info(const std::string &path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        fail_system("Unable to get file info: " + quoted_path(path), errno);
}

bool is_fifo(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

void require_readable(const std::string &path, const char *mode)
{
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0)
        fail_open(mode, path, errno);
}

} // namespace cryptutil
