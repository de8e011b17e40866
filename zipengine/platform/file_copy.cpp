/*
 * Copies bytes between two descriptors. copy_file_range is tried first, and the copy falls back to
 * a read and write loop through a 64 KB buffer only when the kernel refuses before any byte is
 * copied. A length of UINT64_MAX means copy to the end, so reaching the end of input gives done
 * rather than short_input.
 */
#include "platform/file_copy.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr std::size_t buffer_size = 65536;
constexpr uint64_t unlimited = UINT64_MAX;

// Kernel copy of up to length bytes. Returns false when the kernel refuses
// these files before copying anything, so the caller copies by buffer.
bool kernel_copy(int in_fd, int out_fd, uint64_t length, uint64_t &copied, file_copy_result &result) {
    copied = 0;
    while (copied < length) {
        uint64_t left = length - copied;
        // Each call asks for at most 1 << 30 bytes, so the count fits the size_t argument. For 3
        // GiB left, the loop makes three calls of 1 GiB.
        std::size_t chunk = left > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(left);
        ssize_t n = ::copy_file_range(in_fd, nullptr, out_fd, nullptr, chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The fallback is taken only when nothing has been copied yet. Once bytes have moved,
            // a failure is reported rather than retried by buffer.
            if (copied == 0 && kernel_copy_refused(errno))
                return false;
            // Which side failed is not told; a full or failing output is
            // by far the likelier.
            result = errno == EIO ? file_copy_result::read_error : file_copy_result::write_error;
            return true;
        }
        if (n == 0) {
            // A zero return is the end of input. It is done for a copy to the end, and short_input
            // when a length was asked for and not reached.
            result = length == unlimited ? file_copy_result::done : file_copy_result::short_input;
            return true;
        }
        copied += static_cast<uint64_t>(n);
    }
    result = file_copy_result::done;
    return true;
}

file_copy_result buffer_copy(int in_fd, int out_fd, uint64_t length, uint64_t &copied) {
    std::vector<unsigned char> buffer(buffer_size);
    // The loop resumes from copied, which is 0 after a refused kernel copy, so the count covers
    // all bytes written by either path.
    while (copied < length) {
        uint64_t left = length - copied;
        std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        ssize_t n = ::read(in_fd, buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return file_copy_result::read_error;
        if (n == 0) return length == unlimited ? file_copy_result::done : file_copy_result::short_input;
        if (!write_all_bytes(out_fd, buffer.data(), static_cast<std::size_t>(n)))
            return file_copy_result::write_error;
        copied += static_cast<uint64_t>(n);
    }
    return file_copy_result::done;
}

file_copy_result copy_bytes(int in_fd, int out_fd, uint64_t length, uint64_t &copied) {
    file_copy_result result = file_copy_result::done;
    // kernel_copy returns false only on refusal, with copied still at 0, so the buffered copy
    // starts from the same positions.
    if (kernel_copy(in_fd, out_fd, length, copied, result)) return result;
    return buffer_copy(in_fd, out_fd, length, copied);
}

}  // namespace

bool kernel_copy_refused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == ETXTBSY;
}

bool write_all_bytes(int fd, const void *data, std::size_t length) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 is given ENOSPC, so the caller sees a meaningful errno
            // instead of whatever value was left before.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

file_copy_result copy_file_bytes(int in_fd, int out_fd, uint64_t length) {
    uint64_t copied = 0;
    return copy_bytes(in_fd, out_fd, length, copied);
}

file_copy_result copy_file_to_end(int in_fd, int out_fd, uint64_t *copied) {
    uint64_t count = 0;
    file_copy_result result = copy_bytes(in_fd, out_fd, unlimited, count);
    if (copied) *copied = count;
    return result;
}
