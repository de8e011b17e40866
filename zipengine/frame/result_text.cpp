#include "frame/result_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace {

// The marker line with its number, and a line end before it when the
// beginning was cut inside a line.
constexpr size_t marker_room = 64;

size_t read_at(FILE *stream, off_t offset, char *buffer, size_t count) {
    if (fseeko(stream, offset, SEEK_SET) != 0)
        return 0;
    return fread(buffer, 1, count, stream);
}

// Where the beginning ends: after its last line end, unless that would drop
// more than half of it (one very long line), then where the room ends.
size_t head_cut(const char *head, size_t length) {
    for (size_t k = length; k > length / 2; --k)
        if (head[k - 1] == '\n')
            return k;
    return length;
}

// Where the end starts, within a window of the text's last bytes that is one
// byte longer than the end may be (so a line starting at the window's second
// byte is seen): at a line start, unless that would drop more than half of
// it, then at the window's second byte.
size_t tail_cut(const char *window, size_t length) {
    for (size_t k = 0; k + 1 < length && k <= length / 2; ++k)
        if (window[k] == '\n')
            return k + 1;
    return std::min<size_t>(1, length);
}

} // namespace

size_t read_result_text(FILE *stream, char *buffer, size_t limit) {
    fflush(stream);
    size_t length = 0;
    if (fseeko(stream, 0, SEEK_END) == 0) {
        const off_t end = ftello(stream);
        const uint64_t total = end > 0 ? static_cast<uint64_t>(end) : 0;
        if (total <= limit || limit < 2 * marker_room) {
            length = read_at(stream, 0, buffer, std::min<uint64_t>(total, limit));
        } else {
            // The end gets half the room: enough for a failure report, the
            // lines around it and the paths they name.
            const size_t tail_room = limit / 2;
            const size_t head_room = limit - tail_room - marker_room;
            length = read_at(stream, 0, buffer, head_room);
            length = head_cut(buffer, length);
            std::string window(tail_room + 1, '\0');
            const off_t window_start = static_cast<off_t>(total - window.size());
            const size_t read = read_at(stream, window_start, window.data(), window.size());
            const size_t start = tail_cut(window.data(), read);
            const uint64_t left_out = static_cast<uint64_t>(window_start) + start - length;
            if (length > 0 && buffer[length - 1] != '\n')
                buffer[length++] = '\n';
            length += static_cast<size_t>(snprintf(buffer + length, marker_room,
                                                   "... %" PRIu64 " bytes of messages left out ...\n", left_out));
            memcpy(buffer + length, window.data() + start, read - start);
            length += read - start;
        }
    }
    buffer[length] = '\0';
    fseeko(stream, 0, SEEK_END);
    return length;
}
